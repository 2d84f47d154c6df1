<?php
/*
 * qamo-receiver.php: takes the pictures Qamo publishes over HTTP(S), for web space that allows
 * no FTP. Copy it into your web space, set the configuration block below, and point Qamo at its
 * URL with the same secret. Plain PHP 7.4 or later; it needs nothing beyond the hash functions.
 *
 * Each request is one POST with the headers X-Qamo-Action (put or delete), X-Qamo-Name (the
 * picture's path under the target folder), X-Qamo-Time (milliseconds since 1970) and
 * X-Qamo-Signature, the HMAC-SHA256 under the shared secret of
 * "qamo-receiver-v1\n" action "\n" name "\n" time "\n" and the SHA-256 (hex) of the body.
 * The answer is "OK <bytes stored>" or one word saying why not: bad-request, bad-name,
 * bad-signature, stale-time, replayed, not-jpeg, too-large, not-configured, write-failed.
 *
 * What it protects against:
 * - Forged uploads and deletions: nothing is stored or removed without the signature of the
 *   shared secret over the action, the name, the time and the body's hash, compared in constant
 *   time.
 * - Replays: a time not later than the last one accepted for that name is refused; the last
 *   times are kept in the state file, under a lock, replaced whole.
 * - Stale requests: a time more than five minutes away from this server's clock is refused (so
 *   both clocks must be set, e.g. by NTP).
 * - Names outside the target folder: a name is letters, digits, '.', '_' and '-' in segments
 *   separated by '/', none empty or starting with '.', ending in .jpg or .jpeg; no '..', no
 *   absolute path, no hidden file, no script. A folder on the way that is a symbolic link is
 *   refused, so nothing is written or removed anywhere but under the target folder.
 * - Content that is not a JPEG (it must start with FF D8 FF and end with FF D9) and bodies over
 *   the size cap (refused before they are read).
 * - Viewers seeing part of a picture: the body goes to a hidden temporary file of a random name
 *   in the picture's folder, is flushed to disk, and is renamed onto the final name in one step,
 *   so the final name always holds a whole picture and never goes missing.
 *
 * What it does not protect against:
 * - Eavesdropping and tampering on the way: TLS is the web server's. Use an https:// URL; over
 *   plain http anyone on the path sees the pictures (though not the secret, which is never sent).
 * - A stolen secret: whoever has it can store and delete pictures here. Keep it out of the web
 *   root, readable only by you and the web server, and change it if it may have leaked.
 * - A web server that runs .jpg files as scripts, or other scripts in the same web space.
 *
 * The secret: at least 32 bytes, e.g. the output of `openssl rand -hex 32`, the same in Qamo.
 * Keep it in a file OUTSIDE the web root (the first line counts, without its line end), and set
 * 'secret_file' to it. That is safer than writing it into 'secret' below: should PHP ever stop
 * running for this folder (an update, a changed handler), the web server hands out this script
 * as text, and editors' and backups' copies of it (qamo-receiver.php~, .bak) are served as text
 * too; a secret file outside the web root is never served. A secret file inside the web root, or
 * named through a link there, is refused (not-configured).
 *
 * PHP's limits: memory_limit must hold the picture about twice over; pictures over 8 MiB may
 * need post_max_size raised on some servers.
 */

// Configuration ---------------------------------------------------------------------------------
$qamoConfig = [
    // The folder the pictures are stored in; every name is taken under it, never anywhere else.
    // Folders a name asks for are made under it.
    'target_folder' => __DIR__,
    // The file whose first line is the shared secret: outside the web root (see above).
    'secret_file' => '',
    // The secret itself, only where no file outside the web root can be had; unused when
    // 'secret_file' is set.
    'secret' => '',
    // Where the last accepted time of each name is kept (with a lock file beside it). Empty:
    // beside the secret file (the secret file's name with ".state" added), or, with the secret
    // written above, as the hidden file .qamo-receiver-state in the target folder.
    'state_file' => '',
    // The largest picture taken, in bytes.
    'max_bytes' => 20 * 1024 * 1024,
    // The permission bits of a stored picture.
    'file_mode' => 0644,
];
// End of configuration --------------------------------------------------------------------------

// How far a request's time may be from this server's clock.
const QAMO_WINDOW_MS = 300000;
// The longest a request waits for another one to finish with the state file.
const QAMO_LOCK_WAIT_MS = 10000;

// A refusal: the HTTP status is the code, the word the message.
final class QamoRefusal extends Exception
{
}

function qamo_refuse(int $status, string $word): void
{
    throw new QamoRefusal($word, $status);
}

function qamo_header(string $name): ?string
{
    $key = 'HTTP_' . strtoupper(str_replace('-', '_', $name));
    return isset($_SERVER[$key]) && is_string($_SERVER[$key]) ? $_SERVER[$key] : null;
}

function qamo_inside(string $path, string $folder): bool
{
    return strpos($path . '/', rtrim($folder, '/') . '/') === 0;
}

// $path made absolute, its "." and ".." taken as written, its links left as they are.
function qamo_as_written(string $path): string
{
    if ($path === '' || $path[0] !== '/') {
        $path = (string) getcwd() . '/' . $path;
    }
    $parts = [];
    foreach (explode('/', $path) as $part) {
        if ($part === '..') {
            array_pop($parts);
        } elseif ($part !== '' && $part !== '.') {
            $parts[] = $part;
        }
    }
    return '/' . implode('/', $parts);
}

// The secret, or '' when none fit to use is set.
function qamo_secret(array $config): string
{
    $secret = (string) $config['secret'];
    $file = (string) $config['secret_file'];
    if ($file !== '') {
        // The script's own folder is web space too, whatever DOCUMENT_ROOT says (an alias, a
        // user's public_html). The file as named counts as well as where its links lead: a
        // link in the web space serves what it leads to.
        $real = realpath($file);
        $spaces = [__DIR__];
        if (isset($_SERVER['DOCUMENT_ROOT']) && is_string($_SERVER['DOCUMENT_ROOT']) &&
            $_SERVER['DOCUMENT_ROOT'] !== '') {
            $spaces[] = qamo_as_written($_SERVER['DOCUMENT_ROOT']);
            $spaces[] = (string) realpath($_SERVER['DOCUMENT_ROOT']);
        }
        if ($real === false) {
            return '';
        }
        foreach ($spaces as $space) {
            if ($space !== '' && (qamo_inside($real, $space) ||
                                  qamo_inside(qamo_as_written($file), $space))) {
                return '';
            }
        }
        $handle = @fopen($real, 'rb');
        if ($handle === false) {
            return '';
        }
        // The first line as Qamo reads it: at most 4096 bytes before its end, one \r there
        // dropped. A longer one is no secret (Qamo refuses it) rather than one cut short.
        $line = fgets($handle, 4098);
        fclose($handle);
        $secret = $line === false ? '' : $line;
        if (substr($secret, -1) === "\n") {
            $secret = substr($secret, 0, -1);
        }
        if (strlen($secret) > 4096) {
            return '';
        }
        if (substr($secret, -1) === "\r") {
            $secret = substr($secret, 0, -1);
        }
    }
    return strlen($secret) >= 32 ? $secret : '';
}

function qamo_state_path(array $config, string $target): string
{
    if ($config['state_file'] !== '') {
        return (string) $config['state_file'];
    }
    if ($config['secret_file'] !== '') {
        return $config['secret_file'] . '.state';
    }
    return $target . '/.qamo-receiver-state';
}

function qamo_name_allowed(string $name): bool
{
    // \z, not $: a name must not end in a newline.
    return strlen($name) <= 255 &&
        preg_match('~\A(?:[A-Za-z0-9_-][A-Za-z0-9._-]*/)*[A-Za-z0-9_-][A-Za-z0-9._-]*\.jpe?g\z~i',
                   $name) === 1;
}

// The body, at most $cap bytes; too-large before reading when the request says it is longer.
function qamo_body(int $cap): string
{
    $length = isset($_SERVER['CONTENT_LENGTH']) ? (string) $_SERVER['CONTENT_LENGTH'] : '';
    if ($length !== '' && preg_match('~\A[0-9]{1,18}\z~', $length) !== 1) {
        qamo_refuse(400, 'bad-request');
    }
    if ($length !== '' && (int) $length > $cap) {
        qamo_refuse(413, 'too-large');
    }
    $input = fopen('php://input', 'rb');
    $body = $input === false ? false : stream_get_contents($input, $cap + 1);
    if ($body === false) {
        qamo_refuse(400, 'bad-request');
    }
    if (strlen($body) > $cap) {
        qamo_refuse(413, 'too-large');
    }
    if ($length !== '' && strlen($body) !== (int) $length) {
        qamo_refuse(400, 'bad-request');
    }
    return $body;
}

// The folder of $name under $target, its missing folders made when $make; null when it is not
// there and not to be made. A folder on the way that is a link could lead out of the target.
function qamo_folder(string $target, string $name, bool $make): ?string
{
    $segments = explode('/', $name);
    array_pop($segments);
    $folder = $target;
    foreach ($segments as $segment) {
        $folder .= '/' . $segment;
        if (is_link($folder)) {
            qamo_refuse(400, 'bad-name');
        }
        if (is_dir($folder)) {
            continue;
        }
        if (file_exists($folder)) {
            qamo_refuse(500, 'write-failed');
        }
        if (!$make) {
            return null;
        }
        if (!@mkdir($folder, 0755) && !is_dir($folder)) {
            qamo_refuse(500, 'write-failed');
        }
    }
    return $folder;
}

// Writes $data to a new file of a random hidden name in $folder, on disk before it returns; the
// file's path and the bytes it holds. Refuses write-failed, leaving nothing behind.
function qamo_write_temporary(string $folder, string $data, int $mode): array
{
    $path = $folder . '/.qamo-' . bin2hex(random_bytes(8)) . '.tmp';
    $handle = @fopen($path, 'xb');
    if ($handle === false) {
        qamo_refuse(500, 'write-failed');
    }
    $written = 0;
    $total = strlen($data);
    while ($written < $total) {
        $n = @fwrite($handle, $written === 0 ? $data : substr($data, $written));
        if ($n === false || $n === 0) {
            break;
        }
        $written += $n;
    }
    $ok = $written === $total && fflush($handle);
    if ($ok && function_exists('fsync')) {
        $ok = fsync($handle);
    }
    $stat = $ok ? fstat($handle) : false;
    fclose($handle);
    if ($stat === false || $stat['size'] !== $total || !@chmod($path, $mode)) {
        @unlink($path);
        qamo_refuse(500, 'write-failed');
    }
    return [$path, $stat['size']];
}

// $data whole under $path, never a part of it: a temporary file renamed over it.
function qamo_replace(string $path, string $data, int $mode): int
{
    [$temporary, $size] = qamo_write_temporary(dirname($path), $data, $mode);
    if (!@rename($temporary, $path)) {
        @unlink($temporary);
        qamo_refuse(500, 'write-failed');
    }
    return $size;
}

// Takes the lock beside the state file, waiting a bounded time; the lock's handle.
function qamo_lock(string $statePath)
{
    $lock = @fopen($statePath . '.lock', 'c');
    if ($lock === false) {
        qamo_refuse(500, 'write-failed');
    }
    $waited = 0;
    while (!flock($lock, LOCK_EX | LOCK_NB)) {
        if ($waited >= QAMO_LOCK_WAIT_MS) {
            fclose($lock);
            qamo_refuse(503, 'write-failed');
        }
        usleep(20000);
        $waited += 20;
    }
    return $lock;
}

// Records $time as the last one of $name, refusing replayed for a time not later than the one
// recorded. Held under the lock, so the caller's write follows in the same order.
function qamo_claim_time(string $statePath, string $name, int $time, int $now): void
{
    $times = [];
    $text = @file_get_contents($statePath);
    if ($text === false && file_exists($statePath)) {
        qamo_refuse(500, 'write-failed');
    }
    foreach (explode("\n", (string) $text) as $line) {
        if (preg_match('~\A([0-9]{1,18}) (\S+)\z~', $line, $m) === 1) {
            $times[$m[2]] = (int) $m[1];
        }
    }
    if (isset($times[$name]) && $time <= $times[$name]) {
        qamo_refuse(409, 'replayed');
    }
    $times[$name] = $time;
    // A time this old would be stale anyway; twice the window, should the clock step back.
    $out = '';
    foreach ($times as $known => $last) {
        if ($last >= $now - 2 * QAMO_WINDOW_MS || $known === $name) {
            $out .= $last . ' ' . $known . "\n";
        }
    }
    qamo_replace($statePath, $out, 0600);
}

function qamo_is_jpeg(string $body): bool
{
    return strlen($body) >= 5 && substr($body, 0, 3) === "\xFF\xD8\xFF" &&
        substr($body, -2) === "\xFF\xD9";
}

// Handles one request; the text of a 200 answer, or a QamoRefusal.
function qamo_receive(array $config): string
{
    $target = rtrim((string) $config['target_folder'], '/');
    $secret = qamo_secret($config);
    $cap = (int) $config['max_bytes'];
    if ($secret === '' || !is_dir($target) || $cap <= 0) {
        qamo_refuse(503, 'not-configured');
    }
    $action = qamo_header('X-Qamo-Action');
    $name = qamo_header('X-Qamo-Name');
    $time = qamo_header('X-Qamo-Time');
    $signature = qamo_header('X-Qamo-Signature');
    if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST' || ($action !== 'put' && $action !== 'delete') ||
        $name === null || $time === null || $signature === null ||
        preg_match('~\A[0-9]{1,15}\z~', $time) !== 1) {
        qamo_refuse(400, 'bad-request');
    }
    if (!qamo_name_allowed($name)) {
        qamo_refuse(400, 'bad-name');
    }
    $body = qamo_body($cap);
    $message = "qamo-receiver-v1\n" . $action . "\n" . $name . "\n" . $time . "\n" .
        hash('sha256', $body);
    if (!hash_equals(hash_hmac('sha256', $message, $secret), $signature)) {
        qamo_refuse(403, 'bad-signature');
    }
    $now = (int) floor(microtime(true) * 1000);
    if (abs((int) $time - $now) > QAMO_WINDOW_MS) {
        qamo_refuse(403, 'stale-time');
    }
    if ($action === 'put' && !qamo_is_jpeg($body)) {
        qamo_refuse(415, 'not-jpeg');
    }

    $statePath = qamo_state_path($config, $target);
    $lock = qamo_lock($statePath);
    try {
        qamo_claim_time($statePath, $name, (int) $time, $now);
        $folder = qamo_folder($target, $name, $action === 'put');
        if ($folder === null) {
            return "OK 0\n"; // a delete where the folder is not there: nothing to remove
        }
        $final = $folder . '/' . basename($name);
        if ($action === 'put') {
            return 'OK ' . qamo_replace($final, $body, (int) $config['file_mode']) . "\n";
        }
        if ((is_link($final) || file_exists($final)) && !@unlink($final)) {
            qamo_refuse(500, 'write-failed');
        }
        return "OK 0\n";
    } finally {
        flock($lock, LOCK_UN);
        fclose($lock);
    }
}

function qamo_answer(int $status, string $text): void
{
    http_response_code($status);
    header('Content-Type: text/plain; charset=us-ascii');
    header('Cache-Control: no-store');
    header('X-Content-Type-Options: nosniff');
    echo $text;
}

// Warnings go to the server's log, never into the answer; a picture half stored is finished
// even when the client goes away.
ini_set('display_errors', '0');
ignore_user_abort(true);
try {
    qamo_answer(200, qamo_receive($qamoConfig));
} catch (QamoRefusal $refusal) {
    qamo_answer($refusal->getCode(), $refusal->getMessage() . "\n");
}
