/*
 * Gives a test a folder of its own, named from the process id and a running counter, and builds
 * pictures whose pixels and palette come from callbacks.
 */
#include "support/picture_files.h"

#include <unistd.h>

#include <atomic>

namespace zox::testing {

namespace {
// Tells apart several folders alive in one process, where the process id is the same.
std::atomic<int> g_dir_counter{0};
}

PictureDir::PictureDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("zox_pictures_" + std::to_string(getpid()) + "_" + std::to_string(g_dir_counter++));
    // A process id can come round again, so a folder left behind under this name is emptied first.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

PictureDir::~PictureDir() {
    std::error_code ec;
    // The error_code form reports failure without a filesystem exception, which must not leave a
    // destructor.
    std::filesystem::remove_all(path_, ec);
}

void PictureDir::write(const std::string& name, const zoxfile::Picture& picture) const {
    zoxfile::write_bytes(path_ / name, zoxfile::encode_file(picture));
}

zoxfile::Picture make_picture(int width, int height, const std::function<uint8_t(int x, int y)>& pixel,
                              const std::function<std::array<uint8_t, 3>(int i)>& colour) {
    zoxfile::Picture p;
    p.width = width;
    p.height = height;
    p.pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p.pixels[static_cast<size_t>(y) * width + x] = pixel(x, y);
    p.palette.resize(768);
    for (int i = 0; i < 256; ++i) {
        const auto c = colour(i);
        for (int k = 0; k < 3; ++k) p.palette[3 * i + k] = c[k];
    }
    return p;
}

}  // namespace zox::testing
