#include "frontends/capture/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/host.h"

namespace zox::capture {

namespace {

struct PngError {
    std::string* message;
};

void on_png_error(png_structp png, png_const_charp msg) {
    auto* e = static_cast<PngError*>(png_get_error_ptr(png));
    *e->message = msg ? msg : "libpng error";
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Kept out of the function that calls setjmp, so that no local lives across the longjmp.
bool write_png_file(std::FILE* f, int width, int height, const uint8_t* pixels, const uint8_t* palette_rgb,
                    std::string& error) {
    PngError handler{&error};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &handler, on_png_error, on_png_warning);
    if (!png) {
        error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_color colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = {palette_rgb[3 * i], palette_rgb[3 * i + 1], palette_rgb[3 * i + 2]};
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, pixels + static_cast<size_t>(y) * width);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_indexed_png(const std::filesystem::path& path, int width, int height, const uint8_t* pixels,
                       const uint8_t* palette_rgb, std::string& error) {
    std::FILE* f = host::open_file(path, "wb");
    if (!f) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    std::string why;
    bool ok = write_png_file(f, width, height, pixels, palette_rgb, why);
    if (std::fclose(f) != 0 && ok) {
        why = std::strerror(errno);
        ok = false;
    }
    if (!ok) error = path.string() + ": " + why;
    return ok;
}

std::string frame_file_name(int64_t number) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "frame-%06lld.png", static_cast<long long>(number));
    return buf;
}

PngFrameWriter::PngFrameWriter(std::filesystem::path dir, int threads) : dir_(std::move(dir)), queue_(8 * (threads < 1 ? 1 : threads)) {
    if (threads < 1) threads = 1;
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

PngFrameWriter::~PngFrameWriter() { finish(); }

void PngFrameWriter::submit(int64_t number, SharedFrame picture) { queue_.push(Job{number, std::move(picture)}); }

void PngFrameWriter::work() {
    while (auto job = queue_.pop()) {
        if (failed()) continue;  // drain without writing after the first failure
        std::string error;
        const FrameCopy& p = *job->picture;
        if (!write_indexed_png(dir_ / frame_file_name(job->number), p.width, p.height, p.pixels.data(), p.palette.data(),
                               error)) {
            std::lock_guard lock(mutex_);
            if (error_.empty()) error_ = error;
        }
    }
}

bool PngFrameWriter::finish() {
    if (!finished_) {
        finished_ = true;
        queue_.close();
        for (auto& t : threads_) t.join();
    }
    return !failed();
}

bool PngFrameWriter::failed() const {
    std::lock_guard lock(mutex_);
    return !error_.empty();
}

std::string PngFrameWriter::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

}  // namespace zox::capture
