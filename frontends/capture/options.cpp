/*
 * Turns the command line into a CaptureOptions value. parse_capture_args hands two lists of option
 * names and take_option to the shared parser; take_option checks one value with the small parse
 * helpers and stores it, or returns the message to show. What depends on the show itself, such as
 * where a named scene starts or whether the clip is empty, is left to run_capture.
 */
#include "frontends/capture/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/host.h"

namespace zox::capture {

namespace {

// Accepts the text only when all of it is a decimal number in [lo, hi]: from_chars skips no blanks
// and takes no plus sign, and the test of ptr refuses a rest, so " 12" and "12a" both fail. A
// number outside the range has already been written to `out` by then, so callers must not use it
// after false.
bool parse_int(const std::string& text, int64_t lo, int64_t hi, int64_t& out) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    auto [ptr, ec] = std::from_chars(first, last, out);
    return ec == std::errc() && ptr == last && out >= lo && out <= hi;
}

bool parse_seconds(const std::string& text, double& out) {
    // strtod alone would also take leading blanks, a sign, "inf" and "nan"; the first character
    // rules them out. Exponents stay allowed: "1e3" is 1000, while "1e999" becomes infinity and
    // fails below.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // At most about eleven days of emulated time: far beyond any show, and safe in nanoseconds.
    return end == text.c_str() + text.size() && std::isfinite(out) && out > 0 && out <= 1e6;
}

bool parse_size(const std::string& text, int64_t& w, int64_t& h) {
    const size_t x = text.find_first_of("xX");
    // Without this return, npos + 1 would wrap to 0 and both halves would be the whole text: "640"
    // would read as 640 by 640.
    if (x == std::string::npos) return false;
    // The bound of a million is wider than the video's limit, so 9000x5000 passes here and
    // take_option can answer it with the message about size.
    if (!parse_int(text.substr(0, x), 16, 1'000'000, w) || !parse_int(text.substr(x + 1), 16, 1'000'000, h)) return false;
    // yuv420p keeps its colour samples per 2x2 block of pixels, hence even sides.
    return w % 2 == 0 && h % 2 == 0;
}

// Lets --video take "show.MP4" as well. A name that is only ".mp4" counts as having no extension
// and is refused.
std::string lower_extension(const std::filesystem::path& p) {
    std::string e = p.extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return e;
}

// Reads one option of the command line into `o`: an error message, or empty.
std::string take_option(CaptureOptions& o, const std::string& name, const std::string& v) {
    // A name without a branch falls through to the empty result, which means success, so a name
    // added to the lists in parse_capture_args needs its branch here too.
    if (name == "--no-progress") {
        o.progress = false;
    } else if (name == "--list-scenes") {
        o.list_scenes = true;
    } else if (name == "--chapters") {
        o.chapters = true;
    } else if (name == "--data") {
        o.data_dir = host::utf8_path(v);
        o.data_given = true;
    } else if (name == "--frames") {
        o.frames_dir = host::utf8_path(v);
    } else if (name == "--every") {
        // Zero must not get through: the capture listener takes frame numbers modulo this value.
        if (!parse_int(v, 1, 1'000'000'000, o.every)) return "--every needs a whole number of at least 1, not '" + v + "'";
    } else if (name == "--wav") {
        o.wav = host::utf8_path(v);
    } else if (name == "--video") {
        const std::string e = lower_extension(v);
        if (e == ".mp4") o.video_format = VideoFormat::Mp4;
        else if (e == ".mkv") o.video_format = VideoFormat::Mkv;
        else return "--video writes .mp4 or .mkv files, not '" + v + "'";
        o.video = host::utf8_path(v);
    } else if (name == "--scale") {
        int64_t w = 0, h = 0;
        if (!parse_size(v, w, h)) return "--scale needs WIDTHxHEIGHT in even numbers of at least 16, not '" + v + "'";
        // Beyond 8K the encoders' buffers alone take many gigabytes.
        if (w > kMaxVideoWidth || h > kMaxVideoHeight)
            return "--scale " + v + " is too large: the video is at most " + std::to_string(kMaxVideoWidth) + "x" +
                   std::to_string(kMaxVideoHeight) + " pixels";
        o.video_width = static_cast<int>(w);
        o.video_height = static_cast<int>(h);
    } else if (name == "--fps") {
        int64_t f = 0;
        if (!parse_int(v, 1, 1000, f) || (f != 60 && f != 70)) return "--fps is 70 or 60, not '" + v + "'";
        o.fps = static_cast<int>(f);
    } else if (name == "--log") {
        o.log = host::utf8_path(v);
    } else if (name == "--from" || name == "--to") {
        std::string why;
        auto t = parse_show_time(v, why);
        // Whether --from lies before --to cannot be told yet, since either may be a scene's name;
        // resolve_clip compares them once both are times.
        if (!t) return name + ": " + why;
        (name == "--from" ? o.from : o.to) = std::move(*t);
    } else if (name == "--max-seconds") {
        if (!parse_seconds(v, o.max_seconds)) return "--max-seconds needs a number of seconds above 0, not '" + v + "'";
    }
    return {};
}

}  // namespace

// The first list holds the options that take_option handles without a value, the second those
// whose value it reads. Help and version have no entry here; they come back as the outcome's kind,
// which capture_main looks at before it uses the options.
ParseOutcome parse_capture_args(const std::vector<std::string>& args) {
    return parse_command_line<CaptureOptions>(
        args, {"--no-progress", "--list-scenes", "--chapters"},
        {"--data", "--frames", "--every", "--wav", "--video", "--scale", "--fps", "--log", "--max-seconds", "--from", "--to"},
        take_option);
}

// The defaults and limits in this text are typed in, not taken from CaptureOptions or
// kMaxVideoWidth, so a change there needs one here too. capture_main prints it with fputs, which
// adds no line break.
std::string capture_usage() {
    return "Usage: zoxmulb-capture [OPTION]...\n"
           "Plays the show offline, faster than real time, and writes what it saw and played.\n"
           "\n"
           "  --data DIR         the show's current directory, holding MULBA000.ZOX ... MULBA009.ZOX\n"
           "                     (default: the current folder if it holds them, else data/ beside\n"
           "                     this program, else ../share/games/zox-mulba beside it)\n"
           "  --frames DIR       write scanned frames as DIR/frame-000001.png, ... (320x200 in the\n"
           "                     graphics modes, 720x400 in text mode)\n"
           "  --every N          with --frames: only frames 1, 1+N, 1+2N, ... (default 1)\n"
           "  --wav FILE         the sound as 44,100 Hz 16-bit stereo WAV\n"
           "  --video FILE       a video with its sound: FILE.mp4 (H.264 + AAC, yuv420p) or\n"
           "                     FILE.mkv (lossless H.264 in RGB + FLAC)\n"
           "  --scale WxH        the video's picture size (default 1600x1200: every VGA pixel a\n"
           "                     5x6 block; at most 7680x4320); nearest-neighbour, no blur\n"
           "  --fps 70|60        the video's frame rate (default 70, the VGA's own); at 60 one\n"
           "                     frame in seven is left out (each video frame shows the picture\n"
           "                     that was on screen at its time); the sound is untouched\n"
           "  --log FILE         JSON lines: one object per scanned frame, mode set, file opened\n"
           "                     and the exit, with the emulated time and the song state\n"
           "  --max-seconds S    stop a show that runs past S seconds of emulated time\n"
           "                     (default 1800)\n"
           "  --from T           write from time T on: T is seconds (95.5), m:ss (1:35) or a\n"
           "                     scene's name (web_cube); the show before T is replayed unseen\n"
           "  --to T             write only what comes before time T; together the outputs hold\n"
           "                     the retrace periods that start in [from, to), numbered and timed\n"
           "                     as in the whole show (--every counts from the first frame written)\n"
           "  --list-scenes      print the show's scenes, one line each: its name, a tab and its\n"
           "                     start in seconds\n"
           "  --chapters         print the scenes as a video description's chapter list, one\n"
           "                     'm:ss name' line each, the first at 0:00 (with --from and --to:\n"
           "                     those of the clip, on its own clock); a scene that would last\n"
           "                     under 10 s joins the one before, as video sites want (the\n"
           "                     credits join end_scroll). Videos carry the scenes as chapters\n"
           "                     of their own\n"
           "  --no-progress      no progress bar (it is only drawn on a terminal anyway)\n"
           "  -h, --help         this text\n"
           "      --version      the program's name and version\n"
           "\n"
           "Exit status: the show's own; 2 for a bad command line or an output that cannot be\n"
           "written (also two outputs that are one file, a full disk, a closed pipe); 124 when\n"
           "--max-seconds stopped the show; 128 + the signal after SIGHUP, SIGINT (Ctrl+C: 130),\n"
           "SIGQUIT, SIGTERM (143), SIGUSR1 or SIGUSR2, once every output is finished where\n"
           "the show stopped.\n";
}

}  // namespace zox::capture
