/*
 * Turns picture files into pixels and reports, and PNGs into pictures that fit a scene's colour
 * rules. On the reading side decode runs the RLE data, separator and palette of a file through one
 * byte reader; window_picture, describe and check build on its result. On the making side a
 * PngImage may first go through resize_to_fit, then picture_from_png either keeps its indices or
 * has quantise map it into the allowed palette entries. Decoded palettes stay at 6 bits per
 * component, while a zoxfile::Picture carries 8, with scale_6_to_8 between them. Bad input is
 * refused with std::runtime_error, whereas describe and check collect a picture's faults as text.
 * No state is kept between calls.
 */
#include "tools/zoxpic/zoxpic.h"

#include <libimagequant.h>
extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace zoxpic {
namespace {

// The file's bytes as the loader reads them: FFh past the end, counted.
struct FileBytes {
    // A reference, not a copy: the vector must outlive the reader and must not be resized while it
    // is in use.
    const std::vector<uint8_t>& file;
    size_t pos = 0;
    size_t past_end = 0;

    // pos keeps advancing beyond the end, so offsets derived from it stay those the loader would
    // reach. With a 10-byte file and pos 8, the third call returns FFh and leaves pos 11 and
    // past_end 1.
    uint8_t next() {
        if (pos < file.size()) return file[pos++];
        ++pos;
        ++past_end;
        return 0xFF;
    }
};

// The mask keeps the text at four digits and the h, which with the terminator fits the 8-byte
// buffer.
std::string hex4(unsigned v) {
    char s[8];
    std::snprintf(s, sizeof s, "%04Xh", v & 0xFFFFu);
    return s;
}

}  // namespace

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    const std::string name = path.string();
    const std::string too_large =
        name + " is larger than the " + std::to_string(input_byte_limit >> 20) + " MB that zoxpic reads of a file";
    // With an error code status does not throw: a missing path passes both type tests below and is
    // reported when the open fails.
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    // Tested before opening, because on Linux a folder can be opened for reading and would fail
    // only later, with a less helpful message.
    if (std::filesystem::is_directory(st)) throw std::runtime_error(name + " is a folder, not a file");
    if (std::filesystem::is_regular_file(st)) {
        const uintmax_t size = std::filesystem::file_size(path, ec);
        if (!ec && size > input_byte_limit) throw std::runtime_error(too_large);
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot open " + name);
    std::vector<uint8_t> bytes;
    // Read in pieces, so that an endless device stops at the limit instead of at the memory's end.
    constexpr size_t piece = 1 << 16;
    // A short read sets the stream's fail bit and ends the loop, and gcount trims the piece to
    // what arrived. The buffer never grows beyond the limit plus one piece. At exactly 64 MB, 1024
    // full pieces pass the test and the next one reads nothing, so such a file is accepted.
    while (f) {
        const size_t have = bytes.size();
        if (have > input_byte_limit) throw std::runtime_error(too_large);
        bytes.resize(have + piece);
        f.read(reinterpret_cast<char*>(bytes.data() + have), piece);
        bytes.resize(have + static_cast<size_t>(f.gcount()));
    }
    // Reaching the end sets only the eof and fail bits; bad means a real read error, so a
    // half-read file is not returned as whole.
    if (f.bad()) throw std::runtime_error("cannot read " + name);
    // Catches an input whose last, short piece crossed the limit: the loop had already ended and
    // could not test it.
    if (bytes.size() > input_byte_limit) throw std::runtime_error(too_large);
    return bytes;
}

Header read_header(const std::vector<uint8_t>& file) {
    if (file.size() < 8) {
        throw std::runtime_error("the file has " + std::to_string(file.size()) +
                                 " bytes, fewer than its 8-byte header");
    }
    // The header words are little-endian: the bytes 3Fh 01h give 013Fh, which is 319. The length
    // test above makes offsets up to 7 valid.
    auto word = [&file](size_t at) { return static_cast<uint16_t>(file[at] | (file[at + 1] << 8)); };
    return Header{word(0), word(2), word(4), word(6)};
}

// x_end is one more than xmax because the stride is x_end - x_start: xmax 319 gives x_end 320 and
// a stride of 320. For xmax FFFFh the sum would wrap to 0 in 16 bits.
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
    // Starts after the 8-byte header. Image data, separator and palette are all drawn from this
    // one reader, so the order of the steps below is the layout of the file.
    FileBytes bytes{file, 8};
    auto next_byte = [&bytes] { return bytes.next(); };
    d.rle = rle_decode(next_byte, d.buffer.data(), d.header.xmin, d.header.ymin, d.header.xmax,
                       d.header.ymax, window.x_start, window.y_start, window.x_end, window.y_end);
    d.data_end = bytes.pos;
    // Looks at the separator without consuming it, so that a missing one is told apart from a real
    // FFh byte. The next() that follows then steps over it and counts it if it lies past the end.
    d.separator = bytes.pos < file.size() ? file[bytes.pos] : -1;
    bytes.next();
    // The palette is stored with 8 bits per component and kept with 6: FFh becomes 63. Bytes
    // missing from a short file read as FFh and so turn into full brightness.
    for (auto& c : d.palette6) c = static_cast<uint8_t>(bytes.next() >> 2);
    d.bytes_past_end = bytes.past_end;
    return d;
}

uint8_t scale_6_to_8(uint8_t v) {
    // The mask discards the two upper bits, so a value above 63 wraps instead of spilling into the
    // result. Shifting the result right by 2 gives the 6-bit value back, as decode does: 16
    // becomes 65, and 65 >> 2 is 16.
    v &= 63;
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

zoxfile::Picture window_picture(const Decoded& d) {
    const Window& w = d.window;
    // The two tests differ because y_end is the last row itself while x_end - x_start is the
    // width: y_end equal to y_start is one row, but x_end equal to x_start leaves no columns.
    if (w.x_end <= w.x_start || w.y_end < w.y_start) {
        throw std::runtime_error("the window " + std::to_string(w.x_start) + "," +
                                 std::to_string(w.y_start) + "," + std::to_string(w.x_end) + "," +
                                 std::to_string(w.y_end) +
                                 " has no rows of its own (x1 must be above x0, y1 not below y0)");
    }
    const int stride = w.x_end - w.x_start;
    const int rows = w.y_end - w.y_start + 1;
    // Multiplied in 64 bits, as the largest window, 65535 x 65536, does not fit an int. At a
    // stride of 320, 204 rows need 65280 bytes and pass; 205 need 65600 and are refused.
    const uint64_t need = static_cast<uint64_t>(stride) * static_cast<uint64_t>(rows);
    if (need > 65536) {
        throw std::runtime_error("the window needs " + std::to_string(stride) + " x " +
                                 std::to_string(rows) + " = " + std::to_string(need) +
                                 " bytes; the loader's buffer holds 65536 (choose a smaller --window)");
    }
    zoxfile::Picture p;
    p.width = stride;
    p.height = rows;
    // Rows lie back to back in the buffer at the window's own stride, so the picture is simply its
    // first `need` bytes.
    p.pixels.assign(d.buffer.begin(), d.buffer.begin() + static_cast<std::ptrdiff_t>(need));
    p.palette.resize(768);
    for (int i = 0; i < 768; ++i) p.palette[i] = scale_6_to_8(d.palette6[i]);
    return p;
}

namespace {

// These three holders free libimagequant's handles on every way out of quantise, throws included.
// Each owns its handle alone and must not be copied, or the handle would be destroyed twice.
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

// The 8-bit colour the DAC shows for a 6-bit one, and a colour's brightness (6-bit scale).
double brightness6(const uint8_t* rgb6) { return 0.30 * rgb6[0] + 0.59 * rgb6[1] + 0.11 * rgb6[2]; }

// The picture to quantise: see-through pixels take the colour of the last opaque one before
// them, so that they leave the palette and the dithering alone.
std::vector<uint8_t> opaque_rgba(const PngImage& png, bool transparent0) {
    // A copy, since png stays unchanged. Without transparent0 the colours already composited over
    // black are used as they are.
    std::vector<uint8_t> rgba = png.rgba;
    if (!transparent0) return rgba;
    const size_t n = png.alpha.size();
    // See-through pixels before the first opaque one take this opaque black.
    std::array<uint8_t, 4> last{0, 0, 0, 255};
    for (size_t i = 0; i < n; ++i) {
        // The same threshold of 128 as at the end of quantise, where the pixels filled in here
        // become colour 0. The two must agree, or a filler colour would remain visible.
        if (png.alpha[i] >= 128) {
            std::copy_n(&rgba[4 * i], 4, last.begin());
        } else {
            std::copy(last.begin(), last.end(), &rgba[4 * i]);
        }
    }
    return rgba;
}

// Quantises the picture into the palette entries `targets` (in that order), or maps it to
// the fixed colours of those entries.
void quantise(const PngImage& png, const std::vector<int>& targets, const EncodeOptions& options,
              zoxfile::Picture& out) {
    const size_t n = static_cast<size_t>(png.width) * static_cast<size_t>(png.height);
    if (n > quantise_pixel_limit) {
        throw std::runtime_error(std::to_string(png.width) + " x " + std::to_string(png.height) + " is " +
                                 std::to_string(n) + " pixels; zoxpic quantises at most " +
                                 std::to_string(quantise_pixel_limit) +
                                 " (2048 x 2048). Scale it down first, or use encode --for NAME --resize");
    }
    const int colours = static_cast<int>(targets.size());
    // The code below reads targets[0], so the list must not be empty.
    if (colours == 0) throw std::runtime_error("no palette entry is left to quantise into");
    // Every pixel starts as the first target, which is already the answer for the one-colour case
    // below.
    out.pixels.assign(n, static_cast<uint8_t>(targets[0]));
    // With fixed colours the palette is left alone here; picture_from_png copies it in whole
    // afterwards.
    if (!options.fixed_palette) out.palette.assign(768, 0);
    const std::vector<uint8_t> rgba = opaque_rgba(png, options.transparent0);
    if (colours == 1 && !options.fixed_palette) {
        // One colour: the mean of the picture.
        uint64_t sum[3] = {0, 0, 0};
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c) sum[c] += rgba[4 * i + c];
        // Adding n / 2 rounds to the nearest value: a sum of 7 over 2 pixels gives (7 + 1) / 2 =
        // 4.
        for (int c = 0; c < 3; ++c) out.palette[3 * targets[0] + c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
    } else {
        LiqAttr attr;
        if (attr.p == nullptr) throw std::runtime_error("libimagequant could not start");
        // libimagequant accepts no fewer than 2 colours. A single fixed target may thus yield two
        // colours, and the nearest-colour search below sends both to that target.
        liq_set_max_colors(attr.p, std::max(colours, 2));
        liq_set_min_posterization(attr.p, 2);  // the DAC keeps 6 bits of each component
        liq_set_speed(attr.p, 3);
        LiqImage image;
        // libimagequant reads the rows from rgba without copying them, so the vector must stay
        // alive and unchanged as long as image does; it is declared earlier and therefore
        // destroyed later. The final 0 selects the library's default gamma.
        image.p = liq_image_create_rgba(attr.p, rgba.data(), png.width, png.height, 0);
        if (image.p == nullptr) throw std::runtime_error("libimagequant refused the picture");
        if (options.fixed_palette) {
            const auto& fp = *options.fixed_palette;
            // Only the target entries are offered, so colours of the fixed palette that the pixels
            // may not use do not influence the result.
            for (int k : targets) {
                liq_image_add_fixed_color(image.p, liq_color{fp[3 * k], fp[3 * k + 1], fp[3 * k + 2], 255});
            }
        }
        LiqResult result;
        if (liq_image_quantize(image.p, attr.p, &result.p) != LIQ_OK) {
            throw std::runtime_error("libimagequant could not quantise the picture");
        }
        liq_set_dithering_level(result.p, 1.0f);
        std::vector<uint8_t> remapped(n);
        if (liq_write_remapped_image(result.p, image.p, remapped.data(), remapped.size()) != LIQ_OK) {
            throw std::runtime_error("libimagequant could not remap the picture");
        }
        // Fetched after remapping, because libimagequant still refines the palette during that
        // step. The pointer belongs to result and is valid only while it lives.
        const liq_palette* pal = liq_get_palette(result.p);
        // Each of libimagequant's colours goes to one target entry: in order, or for fixed
        // colours to the target whose colour is nearest.
        std::array<uint8_t, 256> to{};
        for (unsigned i = 0; i < pal->count; ++i) {
            const liq_color c = pal->entries[i];
            if (!options.fixed_palette) {
                // targets need not be contiguous: with targets 5, 9 and 12, library colour 1 lands
                // in entry 9. The clamp keeps the index inside the list should the palette have
                // more colours than targets.
                const int k = targets[std::min<unsigned>(i, static_cast<unsigned>(colours - 1))];
                to[i] = static_cast<uint8_t>(k);
                out.palette[3 * k] = c.r;
                out.palette[3 * k + 1] = c.g;
                out.palette[3 * k + 2] = c.b;
                continue;
            }
            const auto& fp = *options.fixed_palette;
            int best = targets[0];
            // -1 marks that no target has been measured yet. On equal distances the earlier target
            // stays, as only a smaller distance replaces it.
            long best_d = -1;
            for (int k : targets) {
                const long dr = long(c.r) - fp[3 * k], dg = long(c.g) - fp[3 * k + 1], db = long(c.b) - fp[3 * k + 2];
                const long d = dr * dr + dg * dg + db * db;
                if (best_d < 0 || d < best_d) {
                    best_d = d;
                    best = k;
                }
            }
            to[i] = static_cast<uint8_t>(best);
        }
        // Translates libimagequant's own numbering into the file's palette entries.
        for (size_t i = 0; i < n; ++i) out.pixels[i] = to[remapped[i]];
    }
    // Done last, so that colour 0 overrides whatever entry the filler colour was mapped to.
    if (options.transparent0) {
        for (size_t i = 0; i < n; ++i)
            if (png.alpha[i] < 128) out.pixels[i] = 0;
    }
}

// A shading ramp from a dark blue-grey to white, in 6-bit steps the DAC shows.
void default_ramp(int first, int last, std::vector<uint8_t>& palette) {
    // Both ends are included.
    for (int i = first; i <= last; ++i) {
        // A ramp of one entry gets t = 1, white, instead of a division of 0 by 0.
        const double t = last > first ? double(i - first) / (last - first) : 1.0;
        // Adding 0.5 before the cast rounds to the nearest step. t = 0 gives (2, 2, 6), t = 0.5
        // gives (33, 33, 35) and t = 1 gives (63, 63, 63).
        const uint8_t rgb6[3] = {static_cast<uint8_t>(2 + 61 * t + 0.5), static_cast<uint8_t>(2 + 61 * t + 0.5),
                                 static_cast<uint8_t>(6 + 57 * t + 0.5)};
        for (int c = 0; c < 3; ++c) palette[3 * i + c] = scale_6_to_8(rgb6[c]);
    }
}

}  // namespace

// Copies the scene file's colour rules. fixed_palette stays unset: a caller that wants another
// file's colours must fill it in itself.
EncodeOptions options_for(const zoxfile::SceneFile& file) {
    EncodeOptions o;
    o.allowed = file.may_use;
    o.entry0_black = file.entry0_black;
    o.transparent0 = file.transparent0;
    o.ramp_first = file.ramp_first;
    o.ramp_last = file.ramp_last;
    return o;
}

zoxfile::Picture picture_from_png(const PngImage& png, const EncodeOptions& options) {
    // With at least one colour allowed, the target list built further down can be empty only when
    // colour 0 is the sole one and a rule reserves it.
    if (options.allowed.none()) throw std::runtime_error("no colour is allowed");
    if (png.width > max_side || png.height > max_side ||
        static_cast<uint64_t>(png.width) * static_cast<uint64_t>(png.height) > rle_pixel_limit) {
        throw std::runtime_error("a picture file holds at most " + std::to_string(max_side) +
                                 " columns, " + std::to_string(max_side) + " rows and " +
                                 std::to_string(rle_pixel_limit) + " pixels");
    }
    zoxfile::Picture out;
    out.width = png.width;
    out.height = png.height;
    // With a fixed palette even an indexed PNG is mapped anew, since its indices refer to its own
    // colours and not to the ones it will be shown in.
    if (png.indexed && !options.fixed_palette) {
        bool keep = std::all_of(png.indices.begin(), png.indices.end(),
                                [&](uint8_t k) { return options.allowed.test(k); });
        const bool black0 = png.palette[0] == 0 && png.palette[1] == 0 && png.palette[2] == 0;
        // Entry 0 is about to be forced to black. That is harmless if it is black already or if no
        // pixel uses it; otherwise those pixels would change colour, so the picture is quantised
        // instead.
        if (keep && options.entry0_black && !black0) {
            keep = std::none_of(png.indices.begin(), png.indices.end(), [](uint8_t k) { return k == 0; });
        }
        if (keep) {
            // On this path the PNG's palette is kept, its ramp entries included: default_ramp is
            // applied only to quantised pictures.
            out.pixels = png.indices;
            out.palette.assign(png.palette.begin(), png.palette.end());
            if (options.entry0_black) std::fill_n(out.palette.begin(), 3, 0);
            return out;
        }
    }
    std::vector<int> targets;
    for (int k = 0; k < 256; ++k) {
        if (!options.allowed.test(static_cast<size_t>(k))) continue;
        // Colour 0 is held back from quantising when it is reserved for black or for see-through
        // pixels, even though it is allowed.
        if (k == 0 && (options.entry0_black || options.transparent0)) continue;
        targets.push_back(k);
    }
    // Reached only when colour 0 is the one allowed colour, so falling back to it still respects
    // `allowed`.
    if (targets.empty()) targets.push_back(0);
    quantise(png, targets, options, out);
    if (options.fixed_palette) {
        out.palette.assign(options.fixed_palette->begin(), options.fixed_palette->end());
        return out;
    }
    // Has to follow quantise, which resets the palette and may have written entry 0 through the
    // fallback above.
    if (options.entry0_black) std::fill_n(out.palette.begin(), 3, 0);
    if (options.ramp_first >= 0) default_ramp(options.ramp_first, options.ramp_last, out.palette);
    return out;
}

PngImage resize_to_fit(const PngImage& png, int width, int height, double pixel_aspect) {
    // Also protects the divisions by the picture's sides below. width, height and pixel_aspect are
    // not tested and must be above zero.
    if (png.width <= 0 || png.height <= 0) throw std::runtime_error("the picture is empty");
    // The size of the scaled picture inside width x height, in the file's pixels.
    int w = width, h = height;
    // Both shapes are compared in plain pixels, without pixel_aspect: a 640 x 400 picture fills a
    // 320 x 200 file directly.
    const double shape = double(png.width) / png.height, own = double(width) / height;
    if (std::abs(shape / own - 1) > 0.01) {
        // As shown: a file pixel is pixel_aspect times as tall as it is wide.
        const double shown_w = width, shown_h = height * pixel_aspect;
        // The smaller of the two ratios, so that both sides fit. For a 400 x 400 picture in 320 x
        // 200 at aspect 1.2 the shown area is 320 x 240 and s is 0.6: w becomes 240, and h becomes
        // 240 / 1.2 = 200.
        const double s = std::min(shown_w / png.width, shown_h / png.height);
        // The clamp keeps a very thin picture at least one pixel wide and stops rounding from
        // exceeding the target; the next line does the same for the height.
        w = std::clamp(static_cast<int>(png.width * s + 0.5), 1, width);
        h = std::clamp(static_cast<int>(png.height * s / pixel_aspect + 0.5), 1, height);
    }
    // The colours over black with the PNG's own alpha, scaled together.
    std::vector<uint8_t> src(png.rgba.size());
    for (size_t i = 0; i < png.alpha.size(); ++i) {
        std::copy_n(&png.rgba[4 * i], 3, &src[4 * i]);
        // The rgba buffer is the composited picture, so its fourth byte is replaced by the PNG's
        // own opacity. Edges then get a smoothly scaled alpha, which the threshold of 128 can
        // later cut.
        src[4 * i + 3] = png.alpha[i];
    }
    std::vector<uint8_t> scaled(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    // The flags ask for Lanczos filtering with accurate rounding and bit-exact code paths in place
    // of the quickest ones.
    SwsContext* sws = sws_getContext(png.width, png.height, AV_PIX_FMT_RGBA, w, h, AV_PIX_FMT_RGBA,
                                     SWS_LANCZOS | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
    if (sws == nullptr) throw std::runtime_error("the scaler could not start");
    const uint8_t* const src_planes[1] = {src.data()};
    const int src_stride[1] = {png.width * 4};
    uint8_t* const dst_planes[1] = {scaled.data()};
    const int dst_stride[1] = {w * 4};
    const int rows = sws_scale(sws, src_planes, src_stride, 0, png.height, dst_planes, dst_stride);
    // Freed before the result is tested, so the throw below cannot leak the context.
    sws_freeContext(sws);
    if (rows != h) throw std::runtime_error("the scaler failed");

    // `indexed` stays false, so picture_from_png will quantise the result even if the source was a
    // palette PNG.
    PngImage out;
    out.width = width;
    out.height = height;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The whole area starts as black with alpha 0; whatever the scaled picture does not cover
    // remains as the border.
    out.rgba.assign(n * 4, 0);
    out.alpha.assign(n, 0);
    for (size_t i = 0; i < n; ++i) out.rgba[4 * i + 3] = 255;
    // An odd remainder goes to the right and the bottom: a width of 239 in 320 leaves 40 columns
    // on the left and 41 on the right.
    const int x0 = (width - w) / 2, y0 = (height - h) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t from = (static_cast<size_t>(y) * w + x) * 4;
            const size_t to = static_cast<size_t>(y0 + y) * width + (x0 + x);
            // Only the three colours are copied; the fourth byte stays at 255 and the opacity goes
            // into `alpha`, as in every PngImage.
            std::copy_n(&scaled[from], 3, &out.rgba[4 * to]);
            out.alpha[to] = scaled[from + 3];
        }
    return out;
}

// Goes through the data twice, once with rle_walk to count pixels and once with decode for the
// separator and palette. `clean` is written unconditionally and must not be null, while faults_out
// may be. A file shorter than its header throws instead of being described.
std::string describe(const std::vector<uint8_t>& file, const std::string& name, bool* clean,
                     std::vector<std::string>* faults_out) {
    const Header h = read_header(file);
    std::ostringstream o;
    o << name << ": " << file.size() << " bytes\n";
    o << "window     xmin " << h.xmin << ", ymin " << h.ymin << ", xmax " << h.xmax << ", ymax "
      << h.ymax << "\n";

    // Every irregularity ends up in this list, and `clean` means that it stayed empty. A new test
    // only has to add its line here.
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
    // `passed` stays set once a pixel lies beyond ymax, so the remainder counts as overshoot even
    // if the 16-bit row number were to wrap back to a small value. Overshoot pixels are left out
    // of the colour counts.
    auto count = [&](uint16_t, uint16_t y, uint8_t v) {
        if (y > ymax) passed = true;
        if (passed) ++overshoot;
        else ++used[v];
    };
    const rle_result r = rle_walk(next_byte, count, h.xmin, h.ymin, h.xmax, h.ymax);
    const size_t data_end = bytes.pos;
    // Covers the image data alone, unlike bytes_past_end in Decoded, which also counts the
    // separator and the palette.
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

    // Only the separator and palette6 of this decoding are used, never the buffer, so an all-zero
    // window will do.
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
    // One byte is skipped for the separator, whether or not it has the expected value.
    const size_t palette_at = data_end + 1;
    const size_t palette_end = palette_at + 768;
    if (file.size() < palette_end) {
        // With data_end 1000 the palette spans bytes 1001 to 1768, so a 1500-byte file lacks 1769
        // - 1500 = 269. If the file ends before the palette begins, max makes it the full 768 and
        // not more.
        const size_t missing = palette_end - std::max(file.size(), palette_at);
        faults.push_back("the palette lacks " + std::to_string(std::min<size_t>(missing, 768)) +
                         " bytes (read as FFh)");
    } else if (file.size() > palette_end) {
        faults.push_back(std::to_string(file.size() - palette_end) + " bytes follow the palette");
    }

    int lit = 0;
    for (int i = 0; i < 256; ++i) {
        // Judged at 6 bits, so an entry whose stored bytes are all below 4 counts as black.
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
    if (faults_out != nullptr) *faults_out = faults;
    if (faults.empty()) {
        o << "decodes    cleanly\n";
    } else {
        o << "decodes    not cleanly:\n";
        for (const auto& f : faults) o << "           " << f << "\n";
    }
    return o.str();
}

namespace {

std::string rgb6_text(const uint8_t* p) {
    return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")";
}

std::string range_text(int first, int last) {
    return first == last ? "colour " + std::to_string(first)
                         : "colours " + std::to_string(first) + "-" + std::to_string(last);
}

std::string plural(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Compares the file with what the scene expects. `wrong` collects visible defects and `notes` what
// could not be judged; several independent defects are all reported. A file shorter than its
// header throws from describe.
CheckResult check(const std::vector<uint8_t>& file, const zoxfile::SceneFile& as,
                  const std::vector<uint8_t>* palette_source) {
    CheckResult r;
    bool clean = false;
    std::vector<std::string> faults;
    // Called for its fault list only; the description it returns is dropped.
    describe(file, as.name, &clean, &faults);
    for (const auto& f : faults) r.wrong.push_back("the file does not decode cleanly: " + f);

    const Header h = read_header(file);
    const int W = as.width, H = as.height;
    // The scene's window and not the file's: the stride is W whatever width the picture has, so
    // the buffer holds what the scene would show.
    const Window window{0, 0, static_cast<uint16_t>(W), static_cast<uint16_t>(H)};
    if (h.xmin != 0 || h.ymin != 0) {
        r.wrong.push_back("the picture starts at (" + std::to_string(h.xmin) + ", " + std::to_string(h.ymin) +
                          "), not (0, 0): its first row is shifted right and the rest lands " +
                          std::to_string(h.ymin) + " rows lower");
    }
    const long pic_w = static_cast<long>(h.xmax) + 1;
    // Counted from row 0 and not from ymin, because it is compared with the rows of the screen. If
    // ymin exceeds ymax the height is 0.
    const long pic_h = h.ymax >= h.ymin ? static_cast<long>(h.ymax) + 1 : 0;
    const std::string shows = std::string(as.scene) + " shows " + std::to_string(W) + " x " + std::to_string(H);
    if (pic_w > W) {
        r.wrong.push_back("it is " + std::to_string(pic_w) + " columns wide; " + shows + ": columns " +
                          std::to_string(W) + " and on are cut off");
    } else if (pic_w < W) {
        // With a 320-column scene and xmax 299, pic_w is 300 and columns 300 to 319 are reported.
        r.wrong.push_back("it is " + std::to_string(pic_w) + " columns wide; " + shows + ": columns " +
                          std::to_string(pic_w) + " to " + std::to_string(W - 1) +
                          " show whatever the page held before");
    }
    if (pic_h > H) {
        r.wrong.push_back("it is " + std::to_string(pic_h) + " rows high; " + shows + ": rows " + std::to_string(H) +
                          " and on are cut off");
    } else if (pic_h < H) {
        r.wrong.push_back("it is " + std::to_string(pic_h) + " rows high; " + shows + ": rows " +
                          std::to_string(pic_h) + " to " + std::to_string(H - 1) +
                          " show whatever the page held before");
    }

    // What the scene's window holds, and which of its bytes the picture wrote.
    const Decoded d = decode(file, window);
    // A byte that the decoder never writes stays 0 in d.buffer and 1 here, while a written one is
    // equal in both. That tells a pixel of colour 0 from an untouched byte, which the zeroed
    // buffer alone cannot do.
    std::vector<uint8_t> ones(65536, 1);  // the same decoding over a page of ones
    {
        // A fresh reader from byte 8, so that this pass sees the same input as the one inside
        // decode.
        FileBytes bytes{file, 8};
        auto next_byte = [&bytes] { return bytes.next(); };
        rle_decode(next_byte, ones.data(), h.xmin, h.ymin, h.xmax, h.ymax, window.x_start, window.y_start,
                   window.x_end, window.y_end);
    }
    std::array<uint64_t, 256> used{};
    // Counts only pixels that the picture wrote inside the visible area. W x H must not exceed the
    // 65536 bytes of the buffers.
    for (size_t i = 0; i < static_cast<size_t>(W) * static_cast<size_t>(H); ++i) {
        if (d.buffer[i] == ones[i]) ++used[d.buffer[i]];
    }

    for (const auto& f : as.foreign) {
        uint64_t n = 0;
        // The ranges include both ends, and each range gives at most one line, with the pixels of
        // all its colours added up.
        for (int k = f.first; k <= f.last; ++k) n += used[k];
        if (n > 0) {
            r.wrong.push_back(plural(n, "pixel uses ", "pixels use ") + range_text(f.first, f.last) + ": " + f.why);
        }
    }
    const uint8_t* p0 = d.palette6.data();
    const bool black0 = (p0[0] | p0[1] | p0[2]) == 0;
    if (as.entry0_black && !black0) {
        // With entry0_screen a wrong entry 0 is reported even if no pixel uses it; otherwise it
        // matters only when some visible pixel has colour 0.
        if (as.entry0_screen) {
            r.wrong.push_back("palette entry 0 is " + rgb6_text(p0) + ", not black: " + as.entry0_why);
        } else if (used[0] > 0) {
            r.wrong.push_back("palette entry 0 is " + rgb6_text(p0) + ", not black, and " +
                              plural(used[0], "pixel uses", "pixels use") + " it: " + as.entry0_why);
        }
    }
    if (as.ramp_first >= 0) {
        const std::string ramp = "the shading ramp " + std::to_string(as.ramp_first) + "-" + std::to_string(as.ramp_last);
        std::string fault;
        // Compares neighbouring entries and stops at the first fault, so a bad ramp gives one line
        // instead of dozens.
        for (int i = as.ramp_first + 1; i <= as.ramp_last && fault.empty(); ++i) {
            const uint8_t* a = &d.palette6[3 * (i - 1)];
            const uint8_t* b = &d.palette6[3 * i];
            // Half a 6-bit step of darkening is tolerated as rounding. From (20, 20, 20) to (20,
            // 20, 18) brightness drops by 0.22 and passes; to (20, 19, 20) it drops by 0.59 and is
            // a fault.
            if (brightness6(b) + 0.5 < brightness6(a)) {
                fault = ramp + " must brighten from far to near, but entry " + std::to_string(i) + " " + rgb6_text(b) +
                        " is darker than entry " + std::to_string(i - 1) + " " + rgb6_text(a);
            }
            for (int c = 0; c < 3 && fault.empty(); ++c) {
                // Each component may move by up to 8 steps in either direction; 9 is a jump. This
                // catches sudden changes of hue that the brightness test lets through.
                if (std::abs(int(b[c]) - int(a[c])) > 8) {
                    fault = ramp + " must be smooth, but it jumps from entry " + std::to_string(i - 1) + " " +
                            rgb6_text(a) + " to " + rgb6_text(b) + ": the torus would show bands";
                }
            }
        }
        // Neighbours may pass both tests while the whole ramp stays nearly flat, so the total rise
        // must be at least 16. The ramp of default_ramp rises by about 60.
        if (fault.empty() &&
            brightness6(&d.palette6[3 * as.ramp_last]) - brightness6(&d.palette6[3 * as.ramp_first]) < 16) {
            fault = ramp + " hardly brightens: the torus would look flat";
        }
        if (!fault.empty()) r.wrong.push_back(fault);
    }
    if (as.palette_from != nullptr) {
        // Without the other file there is nothing to compare, so this is a note and does not count
        // as a defect.
        if (palette_source == nullptr) {
            r.notes.push_back(std::string("its own palette is never shown: the scene shows it in ") + as.palette_from +
                              "'s colours (put that file beside it to compare)");
        } else {
            // Only palette6 of the other file is needed; its pixels play no part.
            const Decoded other = decode(*palette_source, Window{0, 0, 0, 0});
            uint64_t pixels = 0;
            int colours = 0, first = -1;
            for (int k = 0; k < 256; ++k) {
                // Entries that no visible pixel uses may differ freely between the two palettes.
                if (used[k] == 0) continue;
                if (!std::equal(&d.palette6[3 * k], &d.palette6[3 * k + 3], &other.palette6[3 * k])) {
                    pixels += used[k];
                    ++colours;
                    if (first < 0) first = k;
                }
            }
            // All differing colours are summed into one line, with the lowest of them as the
            // example; `first` is valid here because colours is above 0.
            if (colours > 0) {
                r.wrong.push_back(plural(pixels, "pixel", "pixels") + " in " + plural(colours, "colour", "colours") +
                                  " would show in " + as.palette_from + "'s colours, not their own (colour " +
                                  std::to_string(first) + ": " + rgb6_text(&other.palette6[3 * first]) +
                                  " instead of " + rgb6_text(&d.palette6[3 * first]) + ")");
            }
        }
    }
    return r;
}

}  // namespace zoxpic
