#include "tools/zoxpic/zoxpic.h"

#include <libimagequant.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace zoxpic {
namespace {

// The file's bytes as the loader reads them: FFh past the end, counted.
struct FileBytes {
    const std::vector<uint8_t>& file;
    size_t pos = 0;
    size_t past_end = 0;

    uint8_t next() {
        if (pos < file.size()) return file[pos++];
        ++pos;
        ++past_end;
        return 0xFF;
    }
};

std::string hex4(unsigned v) {
    char s[8];
    std::snprintf(s, sizeof s, "%04Xh", v & 0xFFFFu);
    return s;
}

}  // namespace

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot open " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad()) throw std::runtime_error("cannot read " + path);
    return bytes;
}

Header read_header(const std::vector<uint8_t>& file) {
    if (file.size() < 8) {
        throw std::runtime_error("the file has " + std::to_string(file.size()) +
                                 " bytes, fewer than its 8-byte header");
    }
    auto word = [&file](size_t at) { return static_cast<uint16_t>(file[at] | (file[at + 1] << 8)); };
    return Header{word(0), word(2), word(4), word(6)};
}

Window default_window(const Header& h) {
    if (h.xmax == 0xFFFF) {
        throw std::runtime_error("xmax is FFFFh: the loader never finishes a row of this picture");
    }
    return Window{0, 0, static_cast<uint16_t>(h.xmax + 1), h.ymax};
}

Decoded decode(const std::vector<uint8_t>& file, const Window& window) {
    Decoded d;
    d.header = read_header(file);
    d.window = window;
    d.buffer.assign(65536, 0);
    FileBytes bytes{file, 8};
    auto next_byte = [&bytes] { return bytes.next(); };
    d.rle = rle_decode(next_byte, d.buffer.data(), d.header.xmin, d.header.ymin, d.header.xmax,
                       d.header.ymax, window.x_start, window.y_start, window.x_end, window.y_end);
    d.data_end = bytes.pos;
    d.separator = bytes.pos < file.size() ? file[bytes.pos] : -1;
    bytes.next();
    for (auto& c : d.palette6) c = static_cast<uint8_t>(bytes.next() >> 2);
    d.bytes_past_end = bytes.past_end;
    return d;
}

uint8_t scale_6_to_8(uint8_t v) {
    v &= 63;
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

zoxfile::Picture window_picture(const Decoded& d) {
    const Window& w = d.window;
    if (w.x_end <= w.x_start || w.y_end < w.y_start) {
        throw std::runtime_error("the window " + std::to_string(w.x_start) + "," +
                                 std::to_string(w.y_start) + "," + std::to_string(w.x_end) + "," +
                                 std::to_string(w.y_end) +
                                 " has no rows of its own (x1 must be above x0, y1 not below y0)");
    }
    const int stride = w.x_end - w.x_start;
    const int rows = w.y_end - w.y_start + 1;
    const uint64_t need = static_cast<uint64_t>(stride) * static_cast<uint64_t>(rows);
    if (need > 65536) {
        throw std::runtime_error("the window needs " + std::to_string(stride) + " x " +
                                 std::to_string(rows) + " = " + std::to_string(need) +
                                 " bytes; the loader's buffer holds 65536 (choose a smaller --window)");
    }
    zoxfile::Picture p;
    p.width = stride;
    p.height = rows;
    p.pixels.assign(d.buffer.begin(), d.buffer.begin() + static_cast<std::ptrdiff_t>(need));
    p.palette.resize(768);
    for (int i = 0; i < 768; ++i) p.palette[i] = scale_6_to_8(d.palette6[i]);
    return p;
}

namespace {

struct LiqAttr {
    liq_attr* p = liq_attr_create();
    ~LiqAttr() { if (p) liq_attr_destroy(p); }
};
struct LiqImage {
    liq_image* p = nullptr;
    ~LiqImage() { if (p) liq_image_destroy(p); }
};
struct LiqResult {
    liq_result* p = nullptr;
    ~LiqResult() { if (p) liq_result_destroy(p); }
};

// Quantises the RGBA picture into colours first..last of the palette.
void quantise(const PngImage& png, int first, int last, zoxfile::Picture& out) {
    const int colours = last - first + 1;
    const size_t n = static_cast<size_t>(png.width) * static_cast<size_t>(png.height);
    out.pixels.assign(n, static_cast<uint8_t>(first));
    out.palette.assign(768, 0);
    if (colours == 1) {
        // One colour: the mean of the picture.
        uint64_t sum[3] = {0, 0, 0};
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c) sum[c] += png.rgba[4 * i + c];
        for (int c = 0; c < 3; ++c) out.palette[3 * first + c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
        return;
    }
    LiqAttr attr;
    if (attr.p == nullptr) throw std::runtime_error("libimagequant could not start");
    liq_set_max_colors(attr.p, colours);
    liq_set_min_posterization(attr.p, 2);  // the DAC keeps 6 bits of each component
    liq_set_speed(attr.p, 3);
    LiqImage image;
    image.p = liq_image_create_rgba(attr.p, png.rgba.data(), png.width, png.height, 0);
    if (image.p == nullptr) throw std::runtime_error("libimagequant refused the picture");
    LiqResult result;
    if (liq_image_quantize(image.p, attr.p, &result.p) != LIQ_OK) {
        throw std::runtime_error("libimagequant could not quantise the picture");
    }
    liq_set_dithering_level(result.p, 1.0f);
    std::vector<uint8_t> remapped(n);
    if (liq_write_remapped_image(result.p, image.p, remapped.data(), remapped.size()) != LIQ_OK) {
        throw std::runtime_error("libimagequant could not remap the picture");
    }
    const liq_palette* pal = liq_get_palette(result.p);
    for (unsigned i = 0; i < pal->count && static_cast<int>(i) < colours; ++i) {
        out.palette[3 * (first + i)] = pal->entries[i].r;
        out.palette[3 * (first + i) + 1] = pal->entries[i].g;
        out.palette[3 * (first + i) + 2] = pal->entries[i].b;
    }
    for (size_t i = 0; i < n; ++i) out.pixels[i] = static_cast<uint8_t>(first + remapped[i]);
}

}  // namespace

zoxfile::Picture picture_from_png(const PngImage& png, const EncodeOptions& options) {
    if (options.first < 0 || options.last > 255 || options.first > options.last) {
        throw std::runtime_error("the colour range must be FIRST-LAST with 0 <= FIRST <= LAST <= 255");
    }
    if (png.width > max_side || png.height > max_side ||
        static_cast<uint64_t>(png.width) * static_cast<uint64_t>(png.height) > rle_pixel_limit) {
        throw std::runtime_error("a picture file holds at most " + std::to_string(max_side) +
                                 " columns, " + std::to_string(max_side) + " rows and " +
                                 std::to_string(rle_pixel_limit) + " pixels");
    }
    zoxfile::Picture out;
    out.width = png.width;
    out.height = png.height;
    if (png.indexed) {
        const bool inside = std::all_of(png.indices.begin(), png.indices.end(), [&](uint8_t k) {
            return k >= options.first && k <= options.last;
        });
        if (inside) {
            out.pixels = png.indices;
            out.palette.assign(png.palette.begin(), png.palette.end());
            return out;
        }
    }
    quantise(png, options.first, options.last, out);
    return out;
}

std::string describe(const std::vector<uint8_t>& file, const std::string& name, bool* clean) {
    const Header h = read_header(file);
    std::ostringstream o;
    o << name << ": " << file.size() << " bytes\n";
    o << "window     xmin " << h.xmin << ", ymin " << h.ymin << ", xmax " << h.xmax << ", ymax "
      << h.ymax << "\n";

    std::vector<std::string> faults;
    if (h.xmax == 0xFFFF) faults.push_back("xmax " + hex4(h.xmax) + " never finishes a row");
    if (h.ymax == 0xFFFF) faults.push_back("ymax " + hex4(h.ymax) + " never finishes the last row");
    if (h.ymin > h.ymax) faults.push_back("ymin lies below ymax: nothing is decoded");
    if (h.xmin > h.xmax) faults.push_back("xmin lies right of xmax");

    // Walk the data as the loader does, counting colours and what passes the last row.
    FileBytes bytes{file, 8};
    std::array<uint64_t, 256> used{};
    uint64_t overshoot = 0;
    bool passed = false;
    const uint16_t ymax = h.ymax;
    auto next_byte = [&bytes] { return bytes.next(); };
    auto count = [&](uint16_t, uint16_t y, uint8_t v) {
        if (y > ymax) passed = true;
        if (passed) ++overshoot;
        else ++used[v];
    };
    const rle_result r = rle_walk(next_byte, count, h.xmin, h.ymin, h.xmax, h.ymax);
    const size_t data_end = bytes.pos;
    const size_t data_past_end = bytes.past_end;

    o << "size       " << (static_cast<unsigned>(h.xmax) + 1) << " columns x "
      << (h.ymax >= h.ymin ? static_cast<unsigned>(h.ymax - h.ymin) + 1 : 0u) << " rows, "
      << (r.pixels - overshoot) << " pixels from (" << h.xmin << ", " << h.ymin << ")\n";
    o << "packets    " << r.packets << " (" << r.runs << " runs, " << (r.packets - r.runs)
      << " single pixels), image data at bytes 8.." << (data_end > 8 ? data_end - 1 : 8) << "\n";
    if (r.stopped) {
        faults.push_back("decoding stopped at the limit of " + std::to_string(rle_pixel_limit) + " pixels");
    }
    if (overshoot > 0) {
        faults.push_back("the last run passes the end of row " + std::to_string(h.ymax) + " by " +
                         std::to_string(overshoot) + " pixels");
    }
    if (data_past_end > 0) {
        faults.push_back("the image data runs " + std::to_string(data_past_end) +
                         " bytes past the end of the file (read as FFh)");
    }

    const Decoded d = decode(file, Window{0, 0, 0, 0});
    if (d.separator < 0) {
        o << "separator  missing\n";
        faults.push_back("no separator");
    } else {
        char s[16];
        std::snprintf(s, sizeof s, "%02Xh", d.separator & 0xFF);
        o << "separator  " << s << " at byte " << data_end << "\n";
        if (d.separator != 0x0C) faults.push_back(std::string("the separator is ") + s + ", not 0Ch");
    }
    const size_t palette_at = data_end + 1;
    const size_t palette_end = palette_at + 768;
    if (file.size() < palette_end) {
        const size_t missing = palette_end - std::max(file.size(), palette_at);
        faults.push_back("the palette lacks " + std::to_string(std::min<size_t>(missing, 768)) +
                         " bytes (read as FFh)");
    } else if (file.size() > palette_end) {
        faults.push_back(std::to_string(file.size() - palette_end) + " bytes follow the palette");
    }

    int lit = 0;
    for (int i = 0; i < 256; ++i) {
        if (d.palette6[3 * i] | d.palette6[3 * i + 1] | d.palette6[3 * i + 2]) ++lit;
    }
    o << "palette    at byte " << palette_at << ", " << lit << " of 256 entries not black (6-bit)\n";
    int first = -1, last = -1, distinct = 0;
    for (int i = 0; i < 256; ++i) {
        if (used[i] == 0) continue;
        if (first < 0) first = i;
        last = i;
        ++distinct;
    }
    if (first >= 0) {
        o << "colours    " << distinct << " used, " << first << ".." << last << "\n";
    } else {
        o << "colours    none used\n";
    }
    *clean = faults.empty();
    if (faults.empty()) {
        o << "decodes    cleanly\n";
    } else {
        o << "decodes    not cleanly:\n";
        for (const auto& f : faults) o << "           " << f << "\n";
    }
    return o.str();
}

}  // namespace zoxpic
