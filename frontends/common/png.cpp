/*
 * Writes a picture through libpng, as palette or RGB rows of 8-bit samples, to an open stream or
 * to a named file. The overload that takes a path opens the file, hands the work to the stream
 * overload and puts the path before whatever reason comes back. A libpng failure arrives in
 * on_png_error, which stores the message and jumps back into the stream overload, so the libpng
 * calls there carry no checks of their own.
 */
#include "frontends/common/png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace zox {

namespace {

struct PngError {
    std::string* message;
};

// Must not return to libpng, hence the jump. The text is copied first, because `msg` may lie in a
// stack frame that the jump discards.
void on_png_error(png_structp png, png_const_charp msg) {
    auto* e = static_cast<PngError*>(png_get_error_ptr(png));
    *e->message = msg ? msg : "libpng error";
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

}  // namespace

// No local of this function lives across the longjmp but those libpng owns.
bool write_png(std::FILE* file, const PngPicture& picture, PngEffort effort, std::string& error) {
    PngError handler{&error};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &handler, on_png_error, on_png_warning);
    if (!png) {
        error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 at first and non-zero when on_png_error jumps back, so this branch cleans up
    // after any later failure, with `error` already filled.
    if (!info || setjmp(png_jmpbuf(png))) {
        if (!info) error = "out of memory";
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    if (effort == PngEffort::Fast) {
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    }
    const bool indexed = picture.palette != nullptr;
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    if (indexed) {
        png_color colours[256];
        const uint8_t* p = picture.palette;
        for (int i = 0; i < 256; ++i) colours[i] = {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
        png_set_PLTE(png, info, colours, 256);
    }
    png_write_info(png, info);
    // Rows are packed without padding: 320 pixels take 320 bytes indexed, 960 as RGB.
    const size_t row_bytes = static_cast<size_t>(picture.width) * (indexed ? 1 : 3);
    for (int y = 0; y < picture.height; ++y) png_write_row(png, picture.pixels + static_cast<size_t>(y) * row_bytes);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool write_png(const std::filesystem::path& path, const PngPicture& picture, PngEffort effort, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    std::string why;
    bool ok = write_png(f, picture, effort, why);
    // Closing flushes the last buffered bytes, so a full disk may show only here. An earlier
    // reason from libpng is kept.
    if (std::fclose(f) != 0 && ok) {
        why = std::strerror(errno);
        ok = false;
    }
    if (!ok) error = path.string() + ": " + why;
    return ok;
}

}  // namespace zox
