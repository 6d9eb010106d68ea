// zoxpic encode's input: any bytes as a PNG. Whatever reads as a picture must make a picture
// file that decodes to the same indices, with the palette to the DAC's 6 bits.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "tools/common/zoxfile.h"
#include "tools/zoxpic/png_io.h"
#include "tools/zoxpic/zoxpic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zoxpic::PngImage png;
    try {
        png = zoxpic::read_png_bytes(std::vector<uint8_t>(data, data + size), "fuzz.png", 1u << 16);
    } catch (const std::runtime_error&) {
        return 0;
    }
    zoxpic::EncodeOptions options;
    if (size > 0 && (data[size - 1] & 1) != 0) {
        options.first = data[size - 1] >> 2;
        options.last = options.first + 40;
    }
    const zoxfile::Picture p = zoxpic::picture_from_png(png, options);
    const std::vector<uint8_t> file = zoxfile::encode_file(p);
    const zoxpic::Decoded d = zoxpic::decode(file, zoxpic::default_window(zoxpic::read_header(file)));
    const zoxfile::Picture back = zoxpic::window_picture(d);
    if (back.width != p.width || back.height != p.height || back.pixels != p.pixels) std::abort();
    for (size_t i = 0; i < p.pixels.size(); ++i) {
        if (p.pixels[i] < options.first || p.pixels[i] > options.last) std::abort();
    }
    for (int i = 0; i < 768; ++i) {
        if (back.palette[i] != zoxpic::scale_6_to_8(static_cast<uint8_t>(p.palette[i] >> 2))) std::abort();
    }
    return 0;
}
