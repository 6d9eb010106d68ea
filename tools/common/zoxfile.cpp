/*
 * Turns a picture in memory into the bytes of its file and puts bytes on disk. The file encoder
 * checks the picture, writes the window, has the run-length coder pack the pixels and appends the
 * palette; writing is a separate step that takes any bytes.
 */
#include "tools/common/zoxfile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace zoxfile {

std::vector<uint8_t> encode_rle(const uint8_t* pixels, size_t count) {
    std::vector<uint8_t> out;
    out.reserve(count / 2);
    size_t i = 0;
    while (i < count) {
        const uint8_t v = pixels[i];
        // The cap of 63 keeps C0h + run within a byte: 100 pixels of 5 become FF 05 (63) and E5 05
        // (37).
        size_t run = 1;
        while (i + run < count && run < 63 && pixels[i + run] == v) ++run;
        // A lone C1h must take the long form, C1 C1, or it would read as a run of one.
        if (run == 1 && v <= 0xC0) {
            out.push_back(v);
        } else {
            out.push_back(static_cast<uint8_t>(0xC0 + run));
            out.push_back(v);
        }
        i += run;
    }
    return out;
}

std::vector<uint8_t> encode_file(const Picture& picture) {
    if (picture.width <= 0 || picture.height <= 0 || picture.width > 65535 || picture.height > 65535 ||
        picture.pixels.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) ||
        picture.palette.size() != 768) {
        throw std::invalid_argument("zoxfile: picture size and palette do not fit together");
    }
    std::vector<uint8_t> out;
    auto word = [&out](uint32_t w) {
        out.push_back(static_cast<uint8_t>(w & 0xFF));
        out.push_back(static_cast<uint8_t>((w >> 8) & 0xFF));
    };
    word(0);
    word(0);
    // The window's ends are inclusive: a width of 320 is stored as 319, bytes 3F 01.
    word(static_cast<uint32_t>(picture.width - 1));
    word(static_cast<uint32_t>(picture.height - 1));
    const auto data = encode_rle(picture.pixels.data(), picture.pixels.size());
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(0x0C);
    out.insert(out.end(), picture.palette.begin(), picture.palette.end());
    return out;
}

void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    const auto failure = [&path] {
        // Taken first, before building the message can change errno.
        const int e = errno;
        return std::runtime_error("cannot write " + path.string() + (e != 0 ? std::string(": ") + std::strerror(e) : ""));
    };
    // Cleared so that an older error is not reported as this one's cause.
    errno = 0;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw failure();
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream may hold the bytes until it is closed: a full disk shows only then.
    if (f) f.close();
    if (!f) throw failure();
}

}  // namespace zoxfile
