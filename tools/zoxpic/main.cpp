// zoxpic: look at, replace or make the show's picture files.
#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/scene_files.h"
#include "tools/common/zoxfile.h"
#include "tools/zoxpic/png_io.h"
#include "tools/zoxpic/zoxpic.h"
#include "platform/host.h"
#include "zox_version.h"

namespace {

// Printed whole by --help and after the message of a UsageError. In both places it is passed as
// plain text (fputs, or a %s argument), so a percent sign here would need no doubling, unlike in
// help_text.
const char* const usage_text =
    "usage: zoxpic decode [--window X0,Y0,X1,Y1] IN.ZOX OUT.png\n"
    "       zoxpic encode [--for NAME [--resize]] [--colors FIRST-LAST] [--force] IN.png OUT.ZOX\n"
    "       zoxpic info IN.ZOX\n"
    "       zoxpic check FILE.ZOX [--for NAME]\n"
    "       zoxpic --help\n"
    "       zoxpic --version\n";

// This is a printf format, not plain text: its single %s receives the table from files_table(),
// and a literal percent sign must be doubled, as in "20%%". A stray % added to the wording would
// make printf look for an argument that is not passed.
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
    "        other PNG is quantised to 256 colours with libimagequant (at most 2048 x 2048\n"
    "        pixels). A picture whose size no scene shows gets a warning; --force silences it.\n"
    "        --for NAME makes the picture for one of the show's files (below): its size\n"
    "        (--resize scales the PNG to fit, keeping its shape as the screen shows it and\n"
    "        filling the rest with colour 0), the colours it may use, palette entry 0 black\n"
    "        where the scene needs it, colour 0 for the see-through pixels (alpha below half)\n"
    "        of a texture, a grey shading ramp for the torus, and for MULBA008.ZOX the colours\n"
    "        of the MULBA007.ZOX beside OUT.ZOX.\n"
    "        --colors FIRST-LAST keeps the picture within palette entries FIRST to LAST (an\n"
    "        indexed PNG whose indices leave the range is quantised into it); the other\n"
    "        entries are black. With --for, the range narrows that file's colours.\n"
    "info    Describes a picture file: window, size, packets, palette, colours used, and\n"
    "        whether it decodes cleanly (the data ends with row ymax, the separator is 0Ch\n"
    "        and the palette ends the file).\n"
    "check   Tells what the scene would show wrongly of FILE.ZOX: the size, colours that\n"
    "        the scene shows from elsewhere, entry 0, the torus's ramp, and for MULBA008.ZOX\n"
    "        the colours of the MULBA007.ZOX beside it. NAME is FILE's own name unless given.\n"
    "\n"
    "The show's picture files, in the folder the show runs in:\n"
    "%s"
    "\n"
    "Colour 0 of the textures (MULBA002, MULBA004) is see-through. Entry 0 is black where\n"
    "the fade-out keeps it (a lit entry 0 stays lit while the rest goes dark) and where the\n"
    "scene's blank screen is colour 0.\n"
    "\n"
    "The show's pictures are drawn for the 4:3 screen it fills: a pixel of its 320 x 200\n"
    "is 1.2 times taller than wide, so whatever is round there is 1.2 pixels wide for each\n"
    "pixel of height in the file (a decoded PNG looks right stretched to 320 x 240). A PNG\n"
    "drawn with square pixels looks 20%% too tall on screen; --resize keeps a picture's\n"
    "shape as the screen shows it.\n"
    "\n"
    "Exit status: 0 done, 1 the input could not be read or made into a picture (for check:\n"
    "the scene would show something wrongly), 2 bad usage.\n";

// The table of the show's files for the help.
std::string files_table() {
    // Each scene file takes two rows. The first holds name, scene, size and colours in padded
    // columns, and the second leaves the 13-wide name column empty so that the description lines
    // up under the scene. snprintf bounds each row to the 256-byte buffer, and the heading uses
    // the same widths as the rows, so change them together.
    std::string t;
    char line[256];
    std::snprintf(line, sizeof line, "  %-13s%-20s%-11s%s\n", "file", "scene", "size", "colours it may use");
    t += line;
    for (const auto& f : zoxfile::scene_files()) {
        const std::string size = std::to_string(f.width) + " x " + std::to_string(f.height);
        std::snprintf(line, sizeof line, "  %-13s%-20s%-11s%s\n", f.name, f.scene, size.c_str(), f.colours);
        t += line;
        std::snprintf(line, sizeof line, "  %-13s%s\n", "", f.what);
        t += line;
    }
    return t;
}

// Thrown for a wrong command line and turned into exit status 2 by main. It does not derive from
// std::exception, so the runtime_error handlers inside run() let it through without putting a file
// name in front.
struct UsageError {
    std::string message;
};

// A decimal or 0x-prefixed hexadecimal number from 0 to `max`.
long number(const std::string& s, long max, const std::string& what) {
    // An empty string would otherwise skip the digit loop and count as 0. This catches pieces that
    // split() leaves empty, as in "0,,319,199".
    if (s.empty()) throw UsageError{"empty number in " + what};
    int base = 10;
    size_t i = 0;
    // The prefix counts only when something follows it: "0x" alone stays decimal and fails on the
    // x. "0x1F" starts at index 2 and gives 1 * 16 + 15 = 31.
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
        // The limit is tested after each digit, not at the end, so v is at most `max` before the
        // next multiplication and a very long string of digits cannot overflow. With the largest
        // limit used here, 65535, the highest value ever held is 65535 * 16 + 15 = 1048575. A
        // minus sign is no digit, so negative numbers are refused above.
        v = v * base + d;
        if (v > max) throw UsageError{"'" + s + "' is above " + std::to_string(max) + " in " + what};
    }
    return v;
}

// Keeps empty pieces: "1,,2" gives three parts, a trailing separator gives an empty last part, and
// an empty string gives one empty part. Callers can therefore check the number of parts first and
// leave empty ones to number().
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

// Parses the whole command line before it touches a file, then runs one command. It returns the
// exit status for finish_output(); bad usage leaves as UsageError and failures in the work as
// standard exceptions, both handled in main.
int run(int argc, char** argv) {
    const std::vector<std::string> args = zox::host::arguments(argc, argv);
    // Help and version are looked for in all arguments before anything is checked, so they work
    // after an incomplete or wrong command too. Whichever comes first on the line wins.
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            std::fputs(usage_text, stdout);
            std::printf(help_text, files_table().c_str());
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
    bool has_colors = false, resize = false, force = false;
    std::optional<zoxfile::SceneFile> target;
    std::vector<std::string> files;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the option and moves the loop's own index onto it, so the value
        // is not read again as an option or file name. Call it once per option. A value that
        // starts with a dash is accepted as it stands.
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
            return args[++i];
        };
        // Each option is matched together with its command. One that belongs to another command,
        // such as --window with encode, falls through to the "unknown option" error instead of
        // being ignored.
        if (a == "--window" && command == "decode") {
            const std::string v = value();
            const auto p = split(v, ',');
            if (p.size() != 4) throw UsageError{"--window takes X0,Y0,X1,Y1, not '" + v + "'"};
            // The limit of 65535 passed to number() is what makes the narrowing to 16 bits
            // lossless.
            window.x_start = static_cast<uint16_t>(number(p[0], 65535, "--window"));
            window.y_start = static_cast<uint16_t>(number(p[1], 65535, "--window"));
            window.x_end = static_cast<uint16_t>(number(p[2], 65535, "--window"));
            window.y_end = static_cast<uint16_t>(number(p[3], 65535, "--window"));
            // Remembered apart from the window, because the default one depends on the file's
            // header, which has not been read yet.
            has_window = true;
        } else if (a == "--colors" && command == "encode") {
            const std::string v = value();
            const auto p = split(v, '-');
            if (p.size() != 2) throw UsageError{"--colors takes FIRST-LAST, not '" + v + "'"};
            const int first = static_cast<int>(number(p[0], 255, "--colors"));
            const int last = static_cast<int>(number(p[1], 255, "--colors"));
            if (first > last) throw UsageError{"--colors " + v + ": FIRST is above LAST"};
            // Clearing first makes a repeated --colors replace the earlier range instead of adding
            // to it. Both ends are included: 16-255 sets 240 bits.
            options.allowed.reset();
            for (int k = first; k <= last; ++k) options.allowed.set(static_cast<size_t>(k));
            has_colors = true;
        } else if (a == "--for" && (command == "encode" || command == "check")) {
            const std::string v = value();
            // Only looked up here. Its effect on the options waits until all arguments are read,
            // so --for and --colors may come in either order.
            target = zoxfile::scene_file(v);
            if (!target) throw UsageError{"--for " + v + ": not one of the show's files MULBA000.ZOX to MULBA008.ZOX"};
        } else if (a == "--resize" && command == "encode") {
            resize = true;
        } else if (a == "--force" && command == "encode") {
            force = true;
        } else if (a.size() > 1 && a[0] == '-') {
            throw UsageError{"unknown option '" + a + "' for " + command};
        } else {
            files.push_back(a);
        }
    }

    if (command == "decode") {
        if (files.size() != 2) throw UsageError{"decode takes IN.ZOX OUT.png"};
        const auto bytes = zoxpic::read_file(zox::host::utf8_path(files[0]));
        try {
            const zoxpic::Header h = zoxpic::read_header(bytes);
            // The header must be read first, since the default window is worked out from it.
            if (!has_window) window = zoxpic::default_window(h);
            const zoxpic::Decoded d = zoxpic::decode(bytes, window);
            // A decode that stops early is only a warning: what was decoded is still written and
            // the status stays 0.
            if (d.rle.stopped) {
                std::fprintf(stderr, "zoxpic: %s: warning: decoding stopped after %u pixels\n",
                             files[0].c_str(), d.rle.pixels);
            }
            const zoxfile::Picture p = zoxpic::window_picture(d);
            zoxpic::write_indexed_png(zox::host::utf8_path(files[1]), p.width, p.height, p.pixels.data(), p.palette.data());
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(files[0] + ": " + e.what());
        }
        return 0;
    }
    if (command == "encode") {
        if (files.size() != 2) throw UsageError{"encode takes IN.png OUT.ZOX"};
        // Without a target there is no size to scale to. This is checked before the PNG is read.
        if (resize && !target) throw UsageError{"--resize needs --for NAME, the file whose size to fit"};
        zoxpic::PngImage png = zoxpic::read_png(zox::host::utf8_path(files[0]), rle_pixel_limit);
        zoxfile::Picture p;
        try {
            if (target) {
                // options_for() replaces the whole options object, so the range from --colors is
                // saved here and put back below, once it has been checked against the target.
                const std::bitset<256> narrowed = options.allowed;
                options = zoxpic::options_for(*target);
                if (has_colors) {
                    // Any bit left after masking out the permitted colours is one the file may not
                    // use. If a file may use 0-127, a range of 100-200 leaves bits 128 to 200 and
                    // is refused, while 16-100 leaves none and becomes the allowed set.
                    if ((narrowed & ~target->may_use).any()) {
                        throw UsageError{std::string("--colors leaves the colours ") + target->name + " may use (" +
                                         target->colours + ")"};
                    }
                    options.allowed = narrowed;
                }
                if (target->palette_from != nullptr) {
                    // The palette file is looked for in the folder of OUT.ZOX, not in that of the
                    // PNG or the current one. If it is absent, encoding goes on with a warning and
                    // no fixed palette.
                    const auto beside = zox::host::utf8_path(files[1]).parent_path() / target->palette_from;
                    if (std::filesystem::exists(beside)) {
                        const auto bytes = zoxpic::read_file(beside);
                        // Only the palette is needed, so the smallest window will do: its bounds
                        // are inclusive, which makes 0,0,0,0 one pixel.
                        const zoxpic::Decoded d = zoxpic::decode(bytes, zoxpic::Window{0, 0, 0, 0});
                        std::array<uint8_t, 768> pal{};  // the colours the DAC shows
                        // The stored components have 6 bits while the options take 8, so each of
                        // the 256 * 3 values is scaled.
                        for (int i = 0; i < 768; ++i) pal[i] = zoxpic::scale_6_to_8(d.palette6[i]);
                        options.fixed_palette = pal;
                    } else {
                        std::fprintf(stderr,
                                     "zoxpic: warning: %s is shown in the colours of %s, and there is none "
                                     "beside %s: its own palette will never be seen\n",
                                     target->name, target->palette_from, files[1].c_str());
                    }
                }
                if (png.width != target->width || png.height != target->height) {
                    if (resize) {
                        // The full-screen pictures have pixels 1.2 times taller than wide: 320 x
                        // 200 is shown in the shape of 320 x 240. The other targets are treated as
                        // having square pixels.
                        const double aspect = target->width == 320 ? 1.2 : 1.0;
                        png = zoxpic::resize_to_fit(png, target->width, target->height, aspect);
                    } else if (!force) {
                        throw std::runtime_error(std::to_string(png.width) + " x " + std::to_string(png.height) +
                                                 " is not the " + std::to_string(target->width) + " x " +
                                                 std::to_string(target->height) + " that " + target->scene +
                                                 " shows of " + target->name + ": add --resize to fit it");
                    }
                }
            } else if (!force && !zoxfile::matches_a_scene_size(png.width, png.height)) {
                std::fprintf(stderr,
                             "zoxpic: warning: %s is %d x %d, a size no scene shows (the pictures are 320 x 200, "
                             "the textures 128 x 128, 128 x 256 and 128 x 384); encode --for NAME --resize fits "
                             "it to one of the show's files (zoxpic --help lists them), --force silences this\n",
                             files[0].c_str(), png.width, png.height);
            }
            p = zoxpic::picture_from_png(png, options);
        } catch (const std::runtime_error& e) {
            // Puts the input's name in front of conversion errors. The UsageError thrown above for
            // --colors is no runtime_error, so it passes by and still ends in status 2.
            throw std::runtime_error(files[0] + ": " + e.what());
        }
        // Reached only after the picture has been made and encoded in memory, so a PNG that cannot
        // be converted leaves an existing OUT.ZOX as it was.
        zoxfile::write_bytes(zox::host::utf8_path(files[1]), zoxfile::encode_file(p));
        return 0;
    }
    if (command == "check") {
        if (files.size() != 1) throw UsageError{"check takes FILE.ZOX"};
        // A name given with --for wins; the file's own name is tried only without one. If neither
        // leads to a known scene file, there is nothing to compare with and the command ends as
        // bad usage.
        if (!target) target = zoxfile::scene_file(files[0]);
        if (!target) {
            throw UsageError{"check " + files[0] + ": say which of the show's files it is for with --for NAME"};
        }
        const auto bytes = zoxpic::read_file(zox::host::utf8_path(files[0]));
        std::vector<uint8_t> source;
        bool have_source = false;
        if (target->palette_from != nullptr) {
            const auto beside = zox::host::utf8_path(files[0]).parent_path() / target->palette_from;
            if (std::filesystem::exists(beside)) {
                source = zoxpic::read_file(beside);
                // A palette file shorter than 8 bytes is treated like an absent one, and check()
                // then gets a null pointer for it.
                have_source = source.size() >= 8;
            }
        }
        zoxpic::CheckResult r;
        try {
            r = zoxpic::check(bytes, *target, have_source ? &source : nullptr);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(files[0] + ": " + e.what());
        }
        std::printf("%s: as %s in %s (%d x %d, colours %s)\n", files[0].c_str(), target->name, target->scene,
                    target->width, target->height, target->colours);
        for (const auto& w : r.wrong) std::printf("  wrong: %s\n", w.c_str());
        for (const auto& n : r.notes) std::printf("  note: %s\n", n.c_str());
        if (r.wrong.empty()) std::printf("  the scene shows it as intended\n");
        // Only entries in `wrong` make the status 1. Notes are printed but do not change the
        // result, so scripts can rely on the status.
        return r.wrong.empty() ? 0 : 1;
    }
    if (command == "info") {
        if (files.size() != 1) throw UsageError{"info takes IN.ZOX"};
        const auto bytes = zoxpic::read_file(zox::host::utf8_path(files[0]));
        bool clean = false;
        try {
            std::fputs(zoxpic::describe(bytes, files[0], &clean).c_str(), stdout);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(files[0] + ": " + e.what());
        }
        return 0;
    }
    // Each command branch above returns or throws, so this is reached only by a command that
    // matched none of them.
    throw UsageError{"unknown command '" + command + "'"};
}

}  // namespace

// What went to standard output must have reached it: a full disk or a closed pipe is an
// error, not a success.
int finish_output(int status) {
    // Cleared so that a code left over from earlier work is not reported as the reason for a
    // failed flush.
    errno = 0;
    // The flush finds errors in text still buffered, and ferror finds those of earlier writes. In
    // the second case errno may still be 0, and the message then leaves out the reason.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int e = errno;
        std::fprintf(stderr, "zoxpic: cannot write standard output%s%s\n", e != 0 ? ": " : "",
                     e != 0 ? std::strerror(e) : "");
        // A failed write turns success into 1 but keeps a status that already tells of a failure.
        return status == 0 ? 1 : status;
    }
    return status;
}

// finish_output() runs only when run() returns; after an exception the status comes from the
// handler. UsageError needs a handler of its own because the std::exception one would not catch
// it.
int main(int argc, char** argv) {
    try {
        return finish_output(run(argc, argv));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "zoxpic: %s\n%s", e.message.c_str(), usage_text);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zoxpic: %s\n", e.what());
        return 1;
    }
}
