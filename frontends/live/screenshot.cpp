#include "frontends/live/screenshot.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/host.h"

namespace zox::live {

namespace {

// False when libpng or the file failed; the caller removes the file.
bool write_png(std::FILE* file, int width, int height, const uint8_t* rgb, std::string& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "cannot write the picture";
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::optional<std::filesystem::path> save_screenshot(const std::filesystem::path& dir, int width, int height,
                                                     const uint8_t* rgb, std::string& error) {
    if (width <= 0 || height <= 0 || !rgb) {
        error = "no picture on screen yet";
        return std::nullopt;
    }
    for (int n = 1; n < 1'000'000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "zoxmulb-%04d.png", n);
        const std::filesystem::path path = dir / name;
        bool exists = false;
        std::string why;
        std::FILE* file = host::create_new_file(path, exists, why);
        if (!file) {
            if (exists) continue;
            error = "cannot create " + path.string() + ": " + why;
            return std::nullopt;
        }
        bool ok = write_png(file, width, height, rgb, error);
        if (std::fflush(file) != 0 || std::ferror(file)) {
            if (ok) error = std::strerror(errno);
            ok = false;
        }
        if (std::fclose(file) != 0 && ok) {
            error = std::strerror(errno);
            ok = false;
        }
        if (!ok) {
            error = "cannot write " + path.string() + ": " + error;
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            return std::nullopt;
        }
        return path;
    }
    error = "no free screenshot name is left in " + dir.string();
    return std::nullopt;
}

}  // namespace zox::live
