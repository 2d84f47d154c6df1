// Loaded before s3rver (node -r): s3rver 3.7.1 skips every folder that lies two levels or more
// below a listing's prefix when a delimiter is given, so it reports no common prefix for keys
// such as "archive/2026/12/25/cam.jpg" under "archive/". S3 and the other stores report them.
// Its walk then goes into every folder; its listing filters the keys by prefix and delimiter
// itself, as before.
'use strict';
const path = require('path');
const utils = require(path.join(__dirname, 's3rver/node_modules/s3rver/lib/utils.js'));
const walk = utils.walk;
utils.walk = function* (dir) {
  yield* walk(dir);
};
