// Arbitrary bytes as the PNG that `zoxpic encode` reads: either a clean refusal (an
// exception the tool reports) or a picture file that decodes back to exactly the picture
// it was made from.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tools/zoxpic/zoxpic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("zox_fuzz_zoxpic_" + std::to_string(getpid()) + ".png");
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    zoxfile::Picture picture;
    try {
        const auto png = zoxpic::read_png(path, 1u << 20);
        picture = zoxpic::picture_from_png(png, zoxpic::EncodeOptions{});
    } catch (const std::exception&) {
        return 0;  // refused with a message
    }
    const auto file = zoxfile::encode_file(picture);
    const auto header = zoxpic::read_header(file);
    const auto decoded = zoxpic::decode(file, zoxpic::default_window(header));
    const auto back = zoxpic::window_picture(decoded);
    if (back.width != picture.width || back.height != picture.height || back.pixels != picture.pixels)
        __builtin_trap();
    return 0;
}
