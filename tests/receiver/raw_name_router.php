<?php
// The router of the tests' PHP server. A request with X-Test-Raw-Name (hex) reaches the script
// with that name as X-Qamo-Name, as one through FastCGI can hold a NUL or a line end that no
// HTTP header carries; any other request is served as it is.
if (isset($_SERVER['HTTP_X_TEST_RAW_NAME'])) {
    $_SERVER['HTTP_X_QAMO_NAME'] = hex2bin($_SERVER['HTTP_X_TEST_RAW_NAME']);
    require $_SERVER['SCRIPT_FILENAME'];
    return true;
}
return false;
