<?php
// The router of the tests' PHP server, for what the built-in server cannot make itself.
// X-Test-Raw-Name (hex) reaches the script as X-Qamo-Name, as a name through FastCGI can hold a
// NUL or a line end that no HTTP header carries; X-Test-Document-Root stands for the document
// root of a server that maps the script's folder from elsewhere (an alias, a user's
// public_html). Any other request is served as it is.
$rawName = $_SERVER['HTTP_X_TEST_RAW_NAME'] ?? null;
$documentRoot = $_SERVER['HTTP_X_TEST_DOCUMENT_ROOT'] ?? null;
if ($rawName === null && $documentRoot === null) {
    return false;
}
if ($rawName !== null) {
    $_SERVER['HTTP_X_QAMO_NAME'] = hex2bin($rawName);
}
if ($documentRoot !== null) {
    $_SERVER['DOCUMENT_ROOT'] = $documentRoot;
}
require $_SERVER['SCRIPT_FILENAME'];
return true;
