/*
 * Saves an RGB picture under the first free numbered PNG name in a directory. Claiming the name
 * and creating the file are one step; the picture is then written through a stdio stream, and a
 * failed write removes the file again.
 */
#include "frontends/live/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frontends/common/png.h"

namespace zox::live {

std::optional<std::filesystem::path> save_screenshot(const std::filesystem::path& dir, int width, int height,
                                                     const uint8_t* rgb, std::string& error) {
    if (width <= 0 || height <= 0 || !rgb) {
        error = "no picture on screen yet";
        return std::nullopt;
    }
    for (int n = 1; n < 1'000'000; ++n) {
        char name[32];
        // Four digits are a minimum: 7 gives 0007, 12345 stays whole, and the longest name still
        // fits the buffer.
        std::snprintf(name, sizeof name, "zoxmulb-%04d.png", n);
        const std::filesystem::path path = dir / name;
        // O_EXCL makes an existing name fail with EEXIST, so two processes cannot claim the same
        // number.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error = "cannot create " + path.string() + ": " + std::strerror(errno);
            return std::nullopt;
        }
        std::FILE* file = fdopen(fd, "wb");
        if (!file) {
            error = "cannot write " + path.string() + ": " + std::strerror(errno);
            close(fd);
            std::filesystem::remove(path);
            return std::nullopt;
        }
        bool ok = write_png(file, PngPicture::rgb(width, height, rgb), PngEffort::Default, error);
        // Buffered bytes may fail only here; an earlier error text from write_png is kept.
        if (std::fflush(file) != 0 || std::ferror(file)) {
            if (ok) error = std::strerror(errno);
            ok = false;
        }
        // Closes the descriptor too, so it runs even after a failure.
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
