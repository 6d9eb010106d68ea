// zoxpic: look at, replace or make the show's picture files.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tools/common/zoxfile.h"
#include "tools/zoxpic/png_io.h"
#include "tools/zoxpic/zoxpic.h"
#include "zox_version.h"

namespace {

const char* const usage_text =
    "usage: zoxpic decode [--window X0,Y0,X1,Y1] IN.ZOX OUT.png\n"
    "       zoxpic encode [--colors FIRST-LAST] IN.png OUT.ZOX\n"
    "       zoxpic info IN.ZOX\n"
    "       zoxpic --help\n"
    "       zoxpic --version\n";

const char* const help_text =
    "\n"
    "decode  Decodes a picture file exactly as the show's loader does and writes the window\n"
    "        as an 8-bit palette PNG. The window X0,Y0,X1,Y1 is inclusive and its rows are\n"
    "        X1 - X0 bytes apart, as in the loader: a pixel in column X1 lands at the start\n"
    "        of the next row. The default 0,0,xmax+1,ymax gives the whole picture. The\n"
    "        window must fit the loader's 65,536-byte buffer. The 6-bit palette is scaled\n"
    "        to 8 bits by bit replication (v * 4 + v / 16, so 63 becomes 255).\n"
    "encode  Makes a picture file (window 0,0,width-1,height-1, run-length coded, separator\n"
    "        0Ch and the 8-bit palette). An indexed PNG keeps its indices and palette; any\n"
    "        other PNG is quantised to 256 colours with libimagequant. --colors FIRST-LAST\n"
    "        keeps the picture within palette entries FIRST to LAST (an indexed PNG whose\n"
    "        indices leave the range is quantised into it); the other entries are black.\n"
    "info    Describes a picture file: window, size, packets, palette, colours used, and\n"
    "        whether it decodes cleanly (the data ends with row ymax, the separator is 0Ch\n"
    "        and the palette ends the file).\n"
    "\n"
    "Exit status: 0 done, 1 the input could not be read or made into a picture, 2 bad usage.\n";

struct UsageError {
    std::string message;
};

// A decimal or 0x-prefixed hexadecimal number from 0 to `max`.
long number(const std::string& s, long max, const std::string& what) {
    if (s.empty()) throw UsageError{"empty number in " + what};
    int base = 10;
    size_t i = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        i = 2;
    }
    long v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else throw UsageError{"'" + s + "' is not a number in " + what};
        v = v * base + d;
        if (v > max) throw UsageError{"'" + s + "' is above " + std::to_string(max) + " in " + what};
    }
    return v;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

int run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            std::fputs(usage_text, stdout);
            std::fputs(help_text, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("zoxpic %s\n", zox::kZoxVersion);
            return 0;
        }
    }
    if (args.empty()) throw UsageError{"no command given"};
    const std::string command = args[0];
    bool has_window = false;
    zoxpic::Window window;
    zoxpic::EncodeOptions options;
    std::vector<std::string> files;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
            return args[++i];
        };
        if (a == "--window" && command == "decode") {
            const std::string v = value();
            const auto p = split(v, ',');
            if (p.size() != 4) throw UsageError{"--window takes X0,Y0,X1,Y1, not '" + v + "'"};
            window.x_start = static_cast<uint16_t>(number(p[0], 65535, "--window"));
            window.y_start = static_cast<uint16_t>(number(p[1], 65535, "--window"));
            window.x_end = static_cast<uint16_t>(number(p[2], 65535, "--window"));
            window.y_end = static_cast<uint16_t>(number(p[3], 65535, "--window"));
            has_window = true;
        } else if (a == "--colors" && command == "encode") {
            const std::string v = value();
            const auto p = split(v, '-');
            if (p.size() != 2) throw UsageError{"--colors takes FIRST-LAST, not '" + v + "'"};
            options.first = static_cast<int>(number(p[0], 255, "--colors"));
            options.last = static_cast<int>(number(p[1], 255, "--colors"));
            if (options.first > options.last) throw UsageError{"--colors " + v + ": FIRST is above LAST"};
        } else if (a.size() > 1 && a[0] == '-') {
            throw UsageError{"unknown option '" + a + "' for " + command};
        } else {
            files.push_back(a);
        }
    }

    if (command == "decode") {
        if (files.size() != 2) throw UsageError{"decode takes IN.ZOX OUT.png"};
        const auto bytes = zoxpic::read_file(files[0]);
        try {
            const zoxpic::Header h = zoxpic::read_header(bytes);
            if (!has_window) window = zoxpic::default_window(h);
            const zoxpic::Decoded d = zoxpic::decode(bytes, window);
            if (d.rle.stopped) {
                std::fprintf(stderr, "zoxpic: %s: warning: decoding stopped after %u pixels\n",
                             files[0].c_str(), d.rle.pixels);
            }
            const zoxfile::Picture p = zoxpic::window_picture(d);
            zoxpic::write_indexed_png(files[1], p.width, p.height, p.pixels.data(), p.palette.data());
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(files[0] + ": " + e.what());
        }
        return 0;
    }
    if (command == "encode") {
        if (files.size() != 2) throw UsageError{"encode takes IN.png OUT.ZOX"};
        const zoxpic::PngImage png = zoxpic::read_png(files[0], rle_pixel_limit);
        zoxfile::Picture p;
        try {
            p = zoxpic::picture_from_png(png, options);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(files[0] + ": " + e.what());
        }
        zoxfile::write_bytes(files[1], zoxfile::encode_file(p));
        return 0;
    }
    if (command == "info") {
        if (files.size() != 1) throw UsageError{"info takes IN.ZOX"};
        const auto bytes = zoxpic::read_file(files[0]);
        bool clean = false;
        try {
            std::fputs(zoxpic::describe(bytes, files[0], &clean).c_str(), stdout);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(files[0] + ": " + e.what());
        }
        return 0;
    }
    throw UsageError{"unknown command '" + command + "'"};
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "zoxpic: %s\n%s", e.message.c_str(), usage_text);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zoxpic: %s\n", e.what());
        return 1;
    }
}
