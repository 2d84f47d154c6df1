// The JPEG writer: a block of 3-byte RGB pixels to a baseline JFIF file, through libjpeg with
// an error manager whose fatal errors come back to the writer instead of ending the program.
#pragma once

#include "image/encode_outcome.h"
#include "platform/types.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <string>

#include <jpeglib.h>

// The library's error manager followed by the place a fatal error returns to, and the text of
// that error.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    jmp_buf setjmp_buffer;
    char message[JMSG_LENGTH_MAX];
};

// The library's error-exit hook: keeps the library's message in the error manager and returns
// to the writer's jump target.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo);

namespace JpegFile
{

// Writes height rows of width pixels (3 bytes a pixel: red, green, blue; row 0 first, the top
// of the picture) to fileName as a baseline JPEG at the given quality. TRUE when the file was
// written completely; otherwise `outcome` says why (NotEncoded for no data, a width or a
// height of 0). The file is created readable by its owner only, and a symbolic link in
// fileName's place is not followed.
BOOL WriteRGB(const std::string& fileName, const BYTE* data, UINT width, UINT height, int quality,
              EncodeOutcome& outcome);

} // namespace JpegFile
