/*
 * Decodes JPEG bytes with libjpeg into a plain record a test can compare, and builds pictures to
 * encode. DecodeJpeg first walks the marker segments itself, then hands the same bytes to
 * decodeInto, which fills the rest of the record. A fatal library error comes back through
 * decodeErrorExit and a longjmp and ends up as text in the record's error.
 */
#include "tests/image/jpeg_test_support.h"

#include <csetjmp>
#include <cstdio>
#include <filesystem>

#include <jpeglib.h>

namespace
{

// pub comes first so that the library's jpeg_error_mgr pointer can be cast back to the whole
// struct.
struct DecodeErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg's error_exit must not return, so the message is saved before the jump.
void decodeErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<DecodeErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Walks the marker segments up to the first scan.
void readFrameMarkers(const std::vector<BYTE>& b, DecodedJpeg& out)
{
    bool sof0 = false;
    bool otherFrame = false;
    size_t i = 2;
    while (i + 4 <= b.size() && b[i] == 0xFF) {
        const BYTE marker = b[i + 1];
        if (marker == 0xDA)
            break;
        // C4, C8 and CC lie in the range of the SOF markers but don't start a frame.
        if (marker == 0xC0)
            sof0 = true;
        else if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                 marker != 0xCC)
            otherFrame = true;
        // The length counts its own two bytes but not the marker's: a length of 16 moves i by 18.
        i += 2 + ((size_t(b[i + 2]) << 8) | b[i + 3]);
    }
    out.baseline = sof0 && !otherFrame;
    out.complete = b.size() >= 4 && b[b.size() - 2] == 0xFF && b[b.size() - 1] == 0xD9;
}

// No object with a destructor in this frame: the library's errors jump back into it.
void decodeInto(const std::vector<BYTE>& bytes, DecodedJpeg& out)
{
    jpeg_decompress_struct cinfo;
    DecodeErrorManager jerr;
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = decodeErrorExit;
    jerr.message[0] = '\0';
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&cinfo);
        out.error = jerr.message[0] ? jerr.message : "decoding failed";
        return;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    out.jfif = cinfo.saw_JFIF_marker;
    out.components = cinfo.num_components;
    for (int c = 0; c < cinfo.num_components && c < 3; ++c) {
        out.hSamp[c] = cinfo.comp_info[c].h_samp_factor;
        out.vSamp[c] = cinfo.comp_info[c].v_samp_factor;
    }
    for (int k = 0; k < 64; ++k) {
        if (cinfo.quant_tbl_ptrs[0])
            out.lumaQuant[k] = cinfo.quant_tbl_ptrs[0]->quantval[k];
        // A file without a second table keeps zeros here.
        if (cinfo.quant_tbl_ptrs[1])
            out.chromaQuant[k] = cinfo.quant_tbl_ptrs[1]->quantval[k];
    }
    // Output settings count only between reading the header and starting to decompress.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.width = cinfo.output_width;
    out.height = cinfo.output_height;
    out.rgb.assign(size_t(out.width) * out.height * 3, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.rgb.data() + size_t(cinfo.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

} // namespace

std::array<int, 3> DecodedJpeg::pixel(unsigned x, unsigned y) const
{
    // With width 320, pixel (160, 8) starts at byte (2560 + 160) * 3 = 8160.
    const BYTE* p = rgb.data() + (size_t(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
}

DecodedJpeg DecodeJpeg(const std::vector<BYTE>& bytes)
{
    DecodedJpeg out;
    if (bytes.size() < 4) {
        out.error = "too short for a JPEG file";
        return out;
    }
    readFrameMarkers(bytes, out);
    decodeInto(bytes, out);
    return out;
}

std::vector<BYTE> MakePicture(unsigned width, unsigned rows, const PixelFunction& pixel)
{
    std::vector<BYTE> picture(size_t(width) * rows * 3);
    for (unsigned y = 0; y < rows; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const auto p = pixel(x, y);
            std::copy(p.begin(), p.end(), picture.begin() + (size_t(y) * width + x) * 3);
        }
    return picture;
}

int OpenDescriptorCount()
{
    int count = 0;
    // The iterator's own descriptor is counted too, equally on every call, so only differences
    // matter.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}
