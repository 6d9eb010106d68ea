/*
 * Reads PNG files into a PngImage and writes 8-bit palette PNGs, both through libpng. The reader
 * takes its input from a byte vector in memory and delivers colours blended over black, with the
 * alpha kept apart, plus the original indices and palette if the PNG has them. libpng reports an
 * error by calling on_error, which stores the message and jumps back to the setjmp of the running
 * function; there the libpng structures are freed and a runtime_error is thrown. Buffers used
 * across that jump live in a heap object made before the setjmp.
 */
#include "tools/zoxpic/png_io.h"
#include "tools/zoxpic/zoxpic.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/host.h"

namespace zoxpic {
namespace {

// A fixed array, so that storing the message allocates nothing just before the jump. Longer
// messages are cut at 255 characters.
struct PngError {
    char message[256] = "";
};

// libpng requires that an error handler does not return, hence the jump. The text is copied out
// first, since the caller reads it only after the libpng structures are gone.
void on_error(png_structp png, png_const_charp message) {
    auto* e = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(e->message, sizeof e->message, "%s", message);
    png_longjmp(png, 1);
}

// Having a handler at all matters: without one, libpng prints its warnings to stderr.
void on_warning(png_structp, png_const_charp) {}

// Does not own the bytes: the vector must outlive the reading and must not move. `pos` never
// passes the end of the data.
struct MemoryReader {
    const std::vector<uint8_t>* data;
    size_t pos;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t count) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // Compares with what is left instead of adding to `pos`, so a huge count cannot wrap around.
    // With 100 bytes and `pos` at 96, a request for 8 exceeds the 4 left and ends the reading.
    if (count > r->data->size() - r->pos) png_error(png, "file ends early");
    std::memcpy(out, r->data->data() + r->pos, count);
    r->pos += count;
}

// Rounds to nearest in whole numbers: c = 200 with a = 128 gives (25600 + 127) / 255 = 100. Alpha
// 255 returns c unchanged and alpha 0 gives 0.
uint8_t over_black(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 127) / 255); }

// Everything that lives across the setjmp: allocated before it and reached through a pointer
// that does not change afterwards.
struct ReadState {
    std::vector<uint8_t> data;
    MemoryReader reader{nullptr, 0};
    PngImage image;
    std::vector<uint8_t> raw;
    std::vector<png_bytep> rows;
    std::array<uint8_t, 256> alpha{};
    PngError error;
    // A full message of our own for a refused picture. When it is set, it is thrown in place of
    // the libpng text.
    std::string refusal;
};

}  // namespace

PngImage read_png(const std::filesystem::path& path, uint64_t max_pixels) {
    return read_png_bytes(read_file(path), path.string(), max_pixels);
}

PngImage read_png_bytes(std::vector<uint8_t> data, const std::string& name, uint64_t max_pixels) {
    auto s = std::make_unique<ReadState>();
    s->data = std::move(data);
    // The size is tested first because png_sig_cmp is asked to look at 8 bytes.
    if (s->data.size() < 8 || png_sig_cmp(s->data.data(), 0, 8) != 0) {
        throw std::runtime_error(name + " is not a PNG file");
    }
    // Set only after the data has been moved into the state, as the reader points to that vector.
    s->reader = MemoryReader{&s->data, 0};

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s->error, on_error, on_warning);
    if (png == nullptr) throw std::runtime_error("libpng could not start");
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw std::runtime_error("libpng could not start");
    }
    // Returns 0 when first passed and nonzero when on_error jumps back here, at any later libpng
    // call up to the end of the reading.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (!s->refusal.empty()) throw std::runtime_error(s->refusal);
        throw std::runtime_error(name + ": " + s->error.message);
    }
    png_set_read_fn(png, &s->reader, read_from_memory);
    // Nothing in a PNG may make libpng allocate more than a picture file could ever need:
    // sides up to 65,535 (the loaders' words), one chunk's buffer at most 8 MB, a bounded
    // number of ancillary chunks. libpng only warns of a chunk over the limit (a "benign"
    // error) and then allocates it all the same, so such errors end the reading.
    png_set_user_limits(png, max_png_side, max_png_side);
    png_set_chunk_malloc_max(png, max_png_chunk);
    png_set_chunk_cache_max(png, max_png_chunks);
    png_set_benign_errors(png, 0);
    png_read_info(png, info);

    PngImage& img = s->image;
    img.width = static_cast<int>(png_get_image_width(png, info));
    img.height = static_cast<int>(png_get_image_height(png, info));
    // Multiplied in 64 bits: two sides of 65,535 give 4,294,836,225, too much for a 32-bit int.
    const uint64_t pixels = static_cast<uint64_t>(img.width) * static_cast<uint64_t>(img.height);
    if (img.width <= 0 || img.height <= 0 || pixels > max_pixels) {
        s->refusal = name + ": " + std::to_string(img.width) + " x " +
                     std::to_string(img.height) + " is larger than a picture file can hold (" +
                     std::to_string(max_pixels) + " pixels)";
        // Goes through libpng's error path so that the cleanup at the setjmp serves this case as
        // well.
        png_error(png, "too large");
    }
    const int color_type = png_get_color_type(png, info);
    const int bit_depth = png_get_bit_depth(png, info);
    img.indexed = color_type == PNG_COLOR_TYPE_PALETTE;
    int channels = 4;
    if (img.indexed) {
        png_colorp plte = nullptr;
        int n = 0;
        png_get_PLTE(png, info, &plte, &n);
        img.palette_entries = n;
        // A tRNS chunk may list fewer entries than the palette, and the rest are opaque. With one
        // entry listed, only index 0 gets an alpha of its own.
        s->alpha.fill(255);
        png_bytep trans = nullptr;
        int n_trans = 0;
        if (png_get_tRNS(png, info, &trans, &n_trans, nullptr) != 0 && trans != nullptr) {
            for (int i = 0; i < n_trans && i < 256; ++i) s->alpha[i] = trans[i];
        }
        for (int i = 0; i < n && i < 256; ++i) {
            img.palette[3 * i] = plte[i].red;
            img.palette[3 * i + 1] = plte[i].green;
            img.palette[3 * i + 2] = plte[i].blue;
        }
        // Spreads pixels of 1, 2 or 4 bits over a byte each, so a row is exactly `width` bytes.
        if (bit_depth < 8) png_set_packing(png);
        channels = 1;
    } else {
        // Together these steps turn grey, RGB, 16-bit and tRNS images into four bytes per pixel,
        // RGBA. The 0xFF filler is added only where there is no alpha yet.
        png_set_expand(png);
        png_set_strip_16(png);
        if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
            png_set_gray_to_rgb(png);
        }
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    // Must follow all the transformations: it makes the row size tested below describe the
    // converted rows.
    png_read_update_info(png, info);
    const size_t row_bytes = static_cast<size_t>(img.width) * static_cast<size_t>(channels);
    // libpng writes this many bytes through each row pointer, so a different size would overrun
    // the buffer laid out below.
    if (png_get_rowbytes(png, info) != row_bytes) png_error(png, "unexpected row layout");
    s->raw.resize(row_bytes * static_cast<size_t>(img.height));
    s->rows.resize(static_cast<size_t>(img.height));
    // The pointers lead into `raw`, which must not be resized from here until the image is read.
    for (int y = 0; y < img.height; ++y) s->rows[y] = s->raw.data() + row_bytes * static_cast<size_t>(y);
    png_read_image(png, s->rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    img.rgba.resize(static_cast<size_t>(pixels) * 4);
    img.alpha.resize(static_cast<size_t>(pixels));
    if (img.indexed) {
        // The raw bytes are the indices themselves, so the buffer is handed over instead of
        // copied.
        img.indices = std::move(s->raw);
        for (size_t i = 0; i < img.indices.size(); ++i) {
            const uint8_t k = img.indices[i];
            const uint8_t a = s->alpha[k];
            for (int c = 0; c < 3; ++c) img.rgba[4 * i + c] = over_black(img.palette[3 * k + c], a);
            // The colour is already blended, so it is marked opaque; the PNG's own alpha goes into
            // `alpha` for later decisions on see-through pixels.
            img.rgba[4 * i + 3] = 255;
            img.alpha[i] = a;
        }
    } else {
        for (size_t i = 0; i < static_cast<size_t>(pixels); ++i) {
            const uint8_t a = s->raw[4 * i + 3];
            for (int c = 0; c < 3; ++c) img.rgba[4 * i + c] = over_black(s->raw[4 * i + c], a);
            img.rgba[4 * i + 3] = 255;
            img.alpha[i] = a;
        }
    }
    return std::move(s->image);
}

namespace {

// The FILE is a plain pointer that the destructor does not close, so each way out of
// write_indexed_png closes it itself.
struct WriteState {
    std::FILE* file = nullptr;
    std::vector<png_bytep> rows;
    PngError error;
};

}  // namespace

// Expects width * height indices without gaps between rows and 256 RGB triples of 8 bits. The file
// is opened, and so emptied, before libpng starts, so a later failure leaves an incomplete one
// behind.
void write_indexed_png(const std::filesystem::path& path, int width, int height,
                       const uint8_t* pixels, const uint8_t* palette) {
    auto s = std::make_unique<WriteState>();
    s->file = zox::host::open_file(path, "wb");
    if (s->file == nullptr) throw std::runtime_error("cannot write " + path.string());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s->error, on_error, on_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(s->file);
        throw std::runtime_error("libpng could not start");
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(s->file);
        throw std::runtime_error("cannot write " + path.string() + ": " + s->error.message);
    }
    png_init_io(png, s->file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color plte[256];
    for (int i = 0; i < 256; ++i) {
        plte[i].red = palette[3 * i];
        plte[i].green = palette[3 * i + 1];
        plte[i].blue = palette[3 * i + 2];
    }
    // All 256 entries are written, used or not, so the indices and the whole palette survive a
    // round trip.
    png_set_PLTE(png, info, plte, 256);
    png_write_info(png, info);
    s->rows.resize(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        // libpng's row type is not const, but writing only reads the rows.
        s->rows[y] = const_cast<png_bytep>(pixels + static_cast<size_t>(width) * static_cast<size_t>(y));
    }
    png_write_image(png, s->rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The flush result is kept so that fclose, first in the condition below, runs in either case.
    // Buffered data may fail to reach the disk only at this point.
    const bool ok = std::fflush(s->file) == 0;
    if (std::fclose(s->file) != 0 || !ok) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace zoxpic
