// The recording machine driven with small programs: its command line, the log's exact
// lines, PNG frames, the WAV file, the program's output, the time limit and bad outputs.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "frontends/common/command_line.h"
#include "frontends/common/event_log.h"
#include "frontends/capture/video/sink.h"
#include "frontends/capture/options.h"
#include "frontends/capture/png.h"
#include "frontends/capture/progress.h"
#include "frontends/capture/run.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "capture_streams.h"
#include "programs.h"
#include "support/machine_fixture.h"
#include "test_files.h"

namespace zox::frontends_testing {
namespace {

using capture::CaptureIo;
using capture::CaptureOptions;
using capture::ParseOutcome;
using capture::parse_capture_args;

// An empty argument list is a valid run, so this first half pins the defaults. The second half
// mixes "--name value" and "--name=value" in one call, to show that both forms can stand side by
// side.
TEST(CaptureArgs, AcceptsEveryOptionInBothForms) {
    const ParseOutcome defaults = parse_capture_args({});
    ASSERT_EQ(defaults.kind, ParseOutcome::Run);
    EXPECT_EQ(defaults.options.data_dir, ".");
    EXPECT_EQ(defaults.options.every, 1);
    EXPECT_EQ(defaults.options.max_seconds, 1800);
    EXPECT_EQ(defaults.options.video_width, 1600);
    EXPECT_EQ(defaults.options.video_height, 1200);
    EXPECT_EQ(defaults.options.fps, 70);
    // These four are optional values, and unset means that output is not made. With no arguments a
    // run therefore writes no frames, sound, video or log.
    EXPECT_FALSE(defaults.options.frames_dir || defaults.options.wav || defaults.options.video || defaults.options.log);

    const ParseOutcome all = parse_capture_args({"--data", "d", "--frames", "f", "--every=3", "--wav", "w.wav", "--video",
                                                 "v.MKV", "--scale", "640x480", "--fps=60", "--log", "l.jsonl",
                                                 "--max-seconds", "2.5"});
    ASSERT_EQ(all.kind, ParseOutcome::Run) << all.error;
    const CaptureOptions& o = all.options;
    EXPECT_EQ(o.data_dir, "d");
    EXPECT_EQ(*o.frames_dir, "f");
    EXPECT_EQ(o.every, 3);
    EXPECT_EQ(*o.wav, "w.wav");
    EXPECT_EQ(*o.video, "v.MKV");
    // The container follows from the file name's extension, and "v.MKV" shows that its case does
    // not matter. No option names the format itself.
    EXPECT_EQ(o.video_format, capture::VideoFormat::Mkv);
    EXPECT_EQ(o.video_width, 640);
    EXPECT_EQ(o.video_height, 480);
    EXPECT_EQ(o.fps, 60);
    EXPECT_EQ(*o.log, "l.jsonl");
    EXPECT_DOUBLE_EQ(o.max_seconds, 2.5);

    // Help wins even after an option has been taken, as in "--log x --help", so the kind must be
    // checked before the options are used.
    for (auto args : {std::vector<std::string>{"--help"}, {"-h"}, {"--log", "x", "--help"}})
        EXPECT_EQ(parse_capture_args(args).kind, ParseOutcome::Help);

    // The largest picture is 8K.
    const ParseOutcome big = parse_capture_args({"--scale", "7680x4320"});
    ASSERT_EQ(big.kind, ParseOutcome::Run) << big.error;
    EXPECT_EQ(big.options.video_width, 7680);
    EXPECT_EQ(big.options.video_height, 4320);
    // Here both sides are well-formed numbers, so the message is about the limit and repeats the
    // size as it was given.
    const ParseOutcome huge = parse_capture_args({"--scale", "8192x8192"});
    EXPECT_EQ(huge.error, "--scale 8192x8192 is too large: the video is at most 7680x4320 pixels");
}

TEST(CaptureArgs, RejectsBadInputWithAMessage) {
    // Each entry breaks one rule. "3x" and "5s" have text after a number, "99999999999999999999"
    // does not fit in 64 bits and "1e400" lies beyond a double's range, so neither may wrap or
    // turn into infinity. "7682x4320" and "7680x4322" each pass the limit on one side alone, and
    // 641 is refused as a width although 640 is accepted.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"-x"}, {"show"}, {"--every"}, {"--every", "0"}, {"--every", "x"}, {"--every", "-2"},
        {"--every", "3x"}, {"--every", "99999999999999999999"}, {"--every="}, {"--max-seconds", "0"},
        {"--max-seconds", "-1"}, {"--max-seconds", "nan"}, {"--max-seconds", "inf"}, {"--max-seconds", "1e400"},
        {"--max-seconds", "5s"}, {"--fps", "50"}, {"--fps", "sixty"}, {"--scale", "641x480"}, {"--scale", "640"},
        {"--scale", "0x0"}, {"--scale", "x480"}, {"--scale", "7682x4320"}, {"--scale", "7680x4322"},
        {"--scale", "8192x8192"}, {"--scale", "99999999999x2"}, {"--video", "a.avi"}, {"--video", "noextension"}, {"--data"},
        {"--log", "l", "--wav"}, {"--help=yes"},
    };
    for (const auto& args : cases) {
        // The arguments are joined only to label a failure, since the loop runs many cases through
        // the same checks.
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        const ParseOutcome r = parse_capture_args(args);
        EXPECT_EQ(r.kind, ParseOutcome::Error) << joined;
        EXPECT_FALSE(r.error.empty()) << joined;
        // The message must stay on one line, because the caller prints it after a program name.
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << joined;
    }
}

// The scanner both programs' command lines go through: what each argument is taken as,
// in order, and the exact one-line messages.
TEST(CommandLine, TakesOptionsInOrderAndNamesTheFirstMistake) {
    // The scanner is a template over the options type and fills it only through the callback. A
    // plain string is therefore enough to record what was taken and in which order.
    struct Seen {
        std::string taken;  // "name=value;" for each option taken
    };
    // One text column serves both outcomes: the error message when the kind is Error, otherwise
    // the options taken up to the point where the scan ended.
    struct Case {
        std::vector<std::string> args;
        CommandLineEnd::Kind kind;
        std::string taken_or_error;
    };
    // Scanning goes left to right and ends at the first help, version or mistake: "--help --bogus"
    // is Help, but "--bogus --help" is an error. A repeated option is handed over again, not
    // merged, so "--x 1 --x=2" gives both values. The split is at the first "=", so "--x=a=b"
    // yields the value "a=b".
    const Case cases[] = {
        {{"--x", "1", "--flag", "--x=2"}, CommandLineEnd::Run, "--x=1;--flag=;--x=2;"},
        {{"--x=a=b"}, CommandLineEnd::Run, "--x=a=b;"},
        {{"--x", "--flag"}, CommandLineEnd::Run, "--x=--flag;"},  // a value is taken as it stands
        {{"--help", "--bogus"}, CommandLineEnd::Help, ""},
        {{"--flag", "-h"}, CommandLineEnd::Help, "--flag=;"},
        {{"--version", "--x"}, CommandLineEnd::Version, ""},
        {{"--bogus", "--help"}, CommandLineEnd::Error, "unknown option '--bogus'"},
        {{"--flag=1"}, CommandLineEnd::Error, "unknown option '--flag'"},
        {{"--help=yes"}, CommandLineEnd::Error, "unknown option '--help'"},
        {{"-x"}, CommandLineEnd::Error, "unknown option '-x'"},
        {{"show"}, CommandLineEnd::Error, "unexpected argument 'show'"},
        {{""}, CommandLineEnd::Error, "unexpected argument ''"},
        {{"--x"}, CommandLineEnd::Error, "option '--x' needs a value"},
        {{"--x="}, CommandLineEnd::Error, "option '--x' needs a value"},
        {{"--x", ""}, CommandLineEnd::Error, "option '--x' needs a value"},
        {{"--x", "bad", "--bogus"}, CommandLineEnd::Error, "--x will not take 'bad'"},
    };
    for (const Case& c : cases) {
        // The first list names the options without a value, the second those that need one. The
        // callback reports a refused value by returning its message, and an empty string means
        // accepted.
        const auto r = parse_command_line<Seen>(c.args, {"--flag"}, {"--x"},
                                                [](Seen& seen, const std::string& name, const std::string& value) {
                                                    // This refusal ends the scan, so "--x bad --bogus"
                                                    // reports the value and never gets as far as the
                                                    // unknown option.
                                                    if (value == "bad") return "--x will not take 'bad'";
                                                    seen.taken += name + "=" + value + ";";
                                                    return "";
                                                });
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.kind, c.kind) << what;
        EXPECT_EQ(r.kind == CommandLineEnd::Error ? r.error : r.options.taken, c.taken_or_error) << what;
    }
}

// The log of a small program, line by line, against what the machine showed.
TEST(CaptureLog, HasExactlyTheDocumentedFields) {
    TempDir data, out;
    { std::FILE* f = zox::host::open_file(data / "HELLO.DAT", "wb"); std::fputs("hi", f); std::fclose(f); }
    // The same program runs twice, once under the plain test machine and once under the capture,
    // so it must behave the same each time. Every step here is one that could leave a line in the
    // log.
    auto program = [] {
        bios_set_mode(0x13);
        DosFile* f = dos_fopen("HELLO.DAT");
        if (f) dos_fclose(f);
        // A failed open leaves no line: the expected events further down name HELLO.DAT alone.
        EXPECT_EQ(dos_fopen("MISSING.DAT"), nullptr);
        pattern_program(6);
        dos_exit(7);
    };
    MachineConfig config;
    // The reference run needs the same current folder as the capture's data folder, or HELLO.DAT
    // would not open there and the two runs would differ.
    config.current_dir = data.path();
    const testing::Outcome reference = testing::run_offline(program, config);

    CaptureOptions options;
    options.data_dir = data.path();
    options.log = out / "log.jsonl";
    Streams streams;
    // The program's own exit status comes back as the result of the capture, so 7 here is the
    // value given to dos_exit.
    ASSERT_EQ(capture::run_capture(options, program, streams.io()), 7);

    const std::vector<std::string> lines = read_lines(*options.log);
    // The groups are 1 and 2 for whole and fractional milliseconds, 3 for the frame, 4 and 5 for
    // position and row, 6 for the event and 7 for the fields that belong to that event. The whole
    // line must match, so a new, missing or reordered leading field fails here.
    const std::regex head(R"re(^\{"ms":(\d+)\.(\d{3}),"frame":(\d+),"pos":(null|\d+),"row":(null|\d+),"event":"(\w+)"(.*)\}$)re");
    size_t frames_seen = 0;
    int with_song = 0;
    std::vector<std::string> others;
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, head)) << line;
        // Both parts are joined into whole microseconds to avoid floating point: "14.285" becomes
        // 14 * 1000 + 285 = 14285. That works because the pattern demands exactly three decimals.
        const int64_t us = std::stoll(m[1]) * 1000 + std::stoll(m[2]);
        const int64_t frame = std::stoll(m[3]);
        const std::string event = m[6], rest = m[7];
        if (event == "frame") {
            // This stops the test before the next line could index past the reference frames if
            // the log held too many.
            ASSERT_LT(frames_seen, reference.rec.frames.size());
            const auto& f = reference.rec.frames[frames_seen++];
            EXPECT_EQ(frame, f.number);
            // The log cuts the time down to microseconds and does not round: 14285714 ns is
            // expected as 14285.
            EXPECT_EQ(us, f.time_ns / 1000) << line;
            // Sixteen hex digits and the closing zero. The hash is padded with zeros, so its width
            // in the log is constant.
            char hash[17];
            std::snprintf(hash, sizeof hash, "%016" PRIx64, f.hash);
            EXPECT_EQ(rest, std::string(",\"mode\":\"13h\",\"hash\":\"") + hash + "\"") << line;
            // The ramp sound plays from the pattern's start: its state at the frame's time.
            if (m[4] != "null") {
                ++with_song;
                const auto [pos, row] = RampSound::state(f.time_ns);
                EXPECT_EQ(std::stoi(m[4]), pos) << line;
                EXPECT_EQ(std::stoi(m[5]), row) << line;
            } else {
                // Position and row are either both numbers or both null.
                EXPECT_EQ(m[5], "null");
            }
        } else {
            // Everything that is not a frame is kept as event name plus its own fields, so the
            // order of these events can be compared in one go without their times.
            others.push_back(event + rest);
        }
    }
    // Too many frames would have stopped the loop, so this check catches a log that ends too
    // early.
    EXPECT_EQ(frames_seen, reference.rec.frames.size());
    EXPECT_GT(frames_seen, 5u);
    // The first mode line comes from the program's own bios_set_mode, ahead of the file; the
    // second comes after it, from pattern_program.
    const std::vector<std::string> expected = {"mode,\"mode\":\"13h\"", "open,\"name\":\"HELLO.DAT\"",
                                               "mode,\"mode\":\"13h\"", "exit,\"status\":7"};
    EXPECT_EQ(others, expected);
    // Searching backwards from index 0 can only match at the start, which makes this a prefix
    // test.
    EXPECT_EQ(lines.back().rfind("{\"ms\":", 0), 0u);
    EXPECT_NE(lines.back().find("\"event\":\"exit\",\"status\":7}"), std::string::npos);

    // Before the sound is attached the song fields are null, while it plays they are numbers.
    EXPECT_NE(lines.front().find("\"pos\":null,\"row\":null"), std::string::npos);
    // Without this, a log whose song fields were null throughout would pass, since the loop
    // compares them only when they are present.
    EXPECT_GT(with_song, 3);
}

// The log's workers hash and format batches of lines side by side; the file must hold the
// lines in the order they were posted, byte for byte as one thread writing them directly
// would, whatever the number of workers. The stream mixes held pictures (one copy over
// many batches), changes of colour only, a change of size and other events; the first
// batch is made slow, so that later batches are done before it.
TEST(CaptureLog, WorkersWriteEveryLineInPostedOrder) {
    // The seed changes the pixels and the colour changes only the palette, so a test line can vary
    // one and hold the other. Palette entries stay within 0 to 63. The copy is filled completely
    // before it is returned, because from then on several lines and threads may share it.
    auto picture = [](VideoMode mode, int w, int h, int seed, int colour) {
        auto p = std::make_shared<FrameCopy>();
        p->mode = mode;
        p->width = w;
        p->height = h;
        p->pixels.resize(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < p->pixels.size(); ++i) p->pixels[i] = static_cast<uint8_t>(i * 7 + seed);
        for (size_t i = 0; i < p->palette.size(); ++i) p->palette[i] = static_cast<uint8_t>((i + colour) % 64);
        return SharedFrame(p);
    };
    struct Line {
        int64_t ns, number;
        SongState song;
        SharedFrame picture;  // a frame, or nothing for a scene event
    };
    std::vector<Line> lines;
    // The picture that is repeated until a later frame replaces it. Lines that repeat it share one
    // copy, so the same data can be in the hands of several workers at once.
    SharedFrame held = picture(VideoMode::Mode13h, 320, 200, 1, 0);
    // The stream repeats in cycles of 100 frames: 0 to 39 hold the picture, 40 to 59 change
    // colours, 60 to 89 change pixels, and 90 to 99 show text.
    for (int64_t n = 1; n <= 700; ++n) {
        SharedFrame p = held;
        if (n % 100 < 40) {
        } else if (n % 100 < 60) {
            p = held = picture(VideoMode::Mode13h, 320, 200, 1, static_cast<int>(n));  // the colours alone
        } else if (n % 100 < 90) {
            p = held = picture(VideoMode::Mode13h, 320, 200, static_cast<int>(n), 3);
        } else {
            // The held picture is left alone here, so after the text frames the graphics picture
            // returns: frame 100 shows the one made at frame 89.
            p = picture(VideoMode::Text, 720, 400, static_cast<int>(n), 5);
        }
        // No song for the first 49 frames, then a position and row counted from the frame number:
        // frame 130 gives position 2, row 2.
        const SongState song =
            n < 50 ? std::nullopt : SongState{{static_cast<uint16_t>(n / 64), static_cast<uint16_t>(n % 64)}};
        // 14,285,714 ns is one seventieth of a second.
        lines.push_back({n * 14'285'714, n, song, p});
        // The event follows its frame by 5 ns, which can vanish at microsecond precision: for
        // frame 37 the times 528571418 and 528571423 ns share one microsecond. Only the posting
        // order then tells which line comes first.
        if (n % 37 == 0) lines.push_back({n * 14'285'714 + 5, n, song, nullptr});
    }

    TempDir dir;
    {
        // The expected bytes come from an EventLog used on this thread alone. It is given a
        // finished hash, whereas the LogWriter below is given the picture and has to work the hash
        // out.
        std::FILE* f = zox::host::open_file(dir / "direct.jsonl", "wb");
        EventLog direct(f);
        for (const Line& l : lines) {
            if (l.picture) direct.frame(l.ns, l.number, l.song, video_mode_name(l.picture->mode), l.picture->view().hash());
            else direct.scene(l.ns, l.number, l.song, "scene_" + std::to_string(l.number));
        }
        // Closing flushes the buffered lines, which must be on disk before the file is read back.
        std::fclose(f);
    }
    const std::vector<uint8_t> expected = read_bytes(dir / "direct.jsonl");
    // At least 63,000 bytes, so that two empty or nearly empty files cannot count as a match.
    ASSERT_GT(expected.size(), 700u * 90);
    // One worker cannot overtake itself, two can, and seven leave many batches under way at the
    // same time.
    for (int workers : {1, 2, 7}) {
        SCOPED_TRACE(workers);
        const auto path = dir / ("workers-" + std::to_string(workers) + ".jsonl");
        std::FILE* f = zox::host::open_file(path, "wb");
        {
            // The inner block ends the writer's life before the stream it writes to is closed.
            LogWriter log(f, workers);
            // The sleeping job writes no line of its own, so it delays its batch without changing
            // the expected bytes.
            log.post([](EventLog&) { std::this_thread::sleep_for(std::chrono::milliseconds(30)); });
            for (const Line& l : lines) {
                if (l.picture) log.frame(l.ns, l.number, l.song, l.picture);
                else log.post([l](EventLog& e) { e.scene(l.ns, l.number, l.song, "scene_" + std::to_string(l.number)); });
            }
            // The result has to be taken before the stream is closed, since posted lines may still
            // be waiting for a worker.
            EXPECT_TRUE(log.finish());
        }
        std::fclose(f);
        const std::vector<uint8_t> got = read_bytes(path);
        EXPECT_EQ(got.size(), expected.size());
        // Compared as a single truth value, so a difference prints this message and not the
        // contents of both files.
        EXPECT_TRUE(got == expected) << "the lines differ from the directly written ones";
    }
}

TEST(CaptureLog, EscapesNamesAsJson) {
    EXPECT_EQ(json_escape("MULBA000.ZOX"), "MULBA000.ZOX");
    EXPECT_EQ(json_escape("a\"b\\c"), "a\\\"b\\\\c");
    EXPECT_EQ(json_escape(std::string("x\n\x01", 3)), "x\\u000a\\u0001");
    EXPECT_EQ(json_escape("caf\xC3\xA9"), "caf\xC3\xA9");
    // Neither byte can start a UTF-8 sequence, and each is replaced by its own U+FFFD, which is EF
    // BF BD in UTF-8. The log thus stays valid JSON whatever bytes a name holds.
    EXPECT_EQ(json_escape("\x82\xFF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(json_escape("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // cut short
}

TEST(CaptureFrames, WritesEveryNthFrameAsPngWithTheMachinesColours) {
    TempDir out;
    const testing::Outcome reference = testing::run_offline([] { pattern_program(9); }, {}, true);
    ASSERT_GE(reference.rec.frames.size(), 9u);

    CaptureOptions options;
    options.frames_dir = out / "frames";  // made by the capture
    options.every = 3;
    Streams streams;
    ASSERT_EQ(capture::run_capture(options, [] { pattern_program(9); }, streams.io()), 0);

    std::set<std::string> names;
    // The folder is listed in full, so a surplus file fails the comparison just as a missing one
    // does.
    for (const auto& e : std::filesystem::directory_iterator(*options.frames_dir)) names.insert(e.path().filename().string());
    std::set<std::string> expected;
    // Frame numbers start at 1 and the first frame is always among those written: with every = 3
    // these are 1, 4, 7 and so on.
    for (const auto& f : reference.rec.frames)
        if ((f.number - 1) % 3 == 0) expected.insert(capture::frame_file_name(f.number));
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(names.count("frame-000001.png") && names.count("frame-000004.png"));

    for (const auto& f : reference.rec.frames) {
        if ((f.number - 1) % 3) continue;
        Picture pic;
        ASSERT_TRUE(read_png(*options.frames_dir / capture::frame_file_name(f.number), pic));
        EXPECT_EQ(pic.width, 320);
        EXPECT_EQ(pic.height, 200);
        // The file must hold palette indices and not plain RGB; the reader expands them to RGB for
        // the comparison below.
        EXPECT_TRUE(pic.indexed);
        std::vector<uint8_t> rgb(320 * 200 * 3);
        // The frame only points into the recorded pixels and palette, which outlive it. The buffer
        // it converts into has room for 320 x 200 pixels of three bytes.
        Frame frame;
        frame.pixels = f.pixels.data();
        frame.palette = f.palette.data();
        frame.to_rgb(rgb.data());
        EXPECT_EQ(pic.rgb, rgb) << f.number;
    }
}

TEST(CaptureFrames, TextModeFramesKeepTheirNativeSize) {
    TempDir out;
    CaptureOptions options;
    options.frames_dir = out.path();
    Streams streams;
    ASSERT_EQ(capture::run_capture(options, text_program, streams.io()), 0);
    Picture pic;
    ASSERT_TRUE(read_png(out / "frame-000001.png", pic));
    EXPECT_EQ(pic.width, 720);
    EXPECT_EQ(pic.height, 400);
    // "HELLO" in grey on black: the first text row has lit pixels, the last has none.
    auto lit = [&](int y0, int y1) {
        // Counts the pixels in rows y0 up to but not including y1. Looking at the first of the
        // three colour bytes is enough, because the text is grey and its channels are alike.
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < 720; ++x) n += pic.rgb[(y * 720 + x) * 3] > 100;
        return n;
    };
    EXPECT_GT(lit(0, 16), 50);
    EXPECT_EQ(lit(384, 400), 0);
}

TEST(CaptureWav, HeaderAndEverySampleInOrder) {
    TempDir out;
    const testing::Outcome reference = testing::run_offline([] { pattern_program(7); });
    CaptureOptions options;
    options.wav = out / "sound.wav";
    Streams streams;
    ASSERT_EQ(capture::run_capture(options, [] { pattern_program(7); }, streams.io()), 0);

    const std::vector<uint8_t> wav = read_bytes(*options.wav);
    // The header checks below index up to byte 43, so a shorter file has to stop the test here.
    ASSERT_GE(wav.size(), 44u);
    // WAV numbers are stored low byte first. The top byte is made unsigned before the shift, as a
    // value of 128 or more would otherwise run into the sign bit of an int.
    auto u32 = [&](size_t at) { return wav[at] | wav[at + 1] << 8 | wav[at + 2] << 16 | static_cast<uint32_t>(wav[at + 3]) << 24; };
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(wav[at] | wav[at + 1] << 8); };
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // The RIFF size does not count its own eight leading bytes, the tag and the size field.
    EXPECT_EQ(u32(4), wav.size() - 8);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1u);  // PCM
    EXPECT_EQ(u16(22), 2u);
    EXPECT_EQ(u32(24), 44100u);
    // Two channels of two bytes make 4 bytes per sample pair, so a second takes 44100 * 4 = 176400
    // bytes.
    EXPECT_EQ(u32(28), 44100u * 4);
    EXPECT_EQ(u16(32), 4u);
    EXPECT_EQ(u16(34), 16u);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    const uint32_t data = u32(40);
    // Both sizes in the header depend on the length of the sound, so they must agree with the
    // finished file.
    EXPECT_EQ(data, wav.size() - 44);

    // One retrace period of sound per scanned frame, the samples exactly as delivered.
    EXPECT_EQ(data, reference.rec.frames.size() * kSamplesPerFrame * 4);
    // The data size is in bytes and the recording counts 16-bit values, left and right separately,
    // hence the half. Equal lengths also keep the loop below within both arrays.
    ASSERT_EQ(data / 2, reference.rec.audio.size());
    bool same = true;
    for (size_t i = 0; i < reference.rec.audio.size() && same; ++i)
        same = static_cast<int16_t>(wav[44 + 2 * i] | wav[45 + 2 * i] << 8) == reference.rec.audio[i];
    EXPECT_TRUE(same);
    // The ramp is there: the samples of the playing part are not silence.
    EXPECT_NE(std::count(reference.rec.audio.begin(), reference.rec.audio.end(), 0),
              static_cast<std::ptrdiff_t>(reference.rec.audio.size()));
}

TEST(CaptureRun, PassesTheProgramsOutputThrough) {
    Streams streams;
    ASSERT_EQ(capture::run_capture(CaptureOptions{}, text_program, streams.io()), 0);
    // The accented letter and the pound sign are expected as UTF-8, C3 A9 and C2 A3. The two
    // streams are caught apart, so text sent to the wrong one would show.
    EXPECT_EQ(Streams::text(streams.out), "HELLO\ncaf\xC3\xA9 \xC2\xA3\n");
    EXPECT_EQ(Streams::text(streams.err), "warning\n");
}

TEST(CaptureRun, StopsAShowThatRunsPastTheLimit) {
    TempDir out;
    CaptureOptions options;
    options.max_seconds = 0.25;
    options.log = out / "log.jsonl";
    Streams streams;
    EXPECT_EQ(capture::run_capture(options, endless_program, streams.io()), kTimedOutStatus);
    // The message names the option that set the limit, so the user can see what to raise.
    EXPECT_NE(Streams::text(streams.err).find("--max-seconds"), std::string::npos);
    const auto lines = read_lines(*options.log);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("\"event\":\"exit\",\"status\":124}"), std::string::npos);
    // 0.25 s at 70 frames a second, give or take the retrace that the last wait crossed.
    const auto frames = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("\"frame\",") != std::string::npos; });
    // 0.25 * 70 is 17.5, so both neighbours are allowed. The search for "frame" followed by a
    // comma finds the event's value and not the key of that name, which a colon follows and which
    // other lines carry too.
    EXPECT_GE(frames, 17);
    EXPECT_LE(frames, 18);
}

TEST(CaptureRun, OutputsThatCannotBeWrittenFailBeforeTheShow) {
    TempDir dir;
    { std::FILE* f = zox::host::open_file(dir / "plain", "wb"); std::fclose(f); }
    // Two levels are missing. Parent folders of a sound, log or video file are not made on the
    // way, unlike the frames folder, which the capture makes itself.
    const auto missing = dir / "no" / "such";
    // Each case spoils a single option of an otherwise default run, so the failure can come only
    // from that one.
    std::vector<std::pair<std::string, std::function<void(CaptureOptions&)>>> cases = {
        {"data is missing", [&](CaptureOptions& o) { o.data_dir = missing; }},
        {"data is a file", [&](CaptureOptions& o) { o.data_dir = dir / "plain"; }},
        {"frames is a file", [&](CaptureOptions& o) { o.frames_dir = dir / "plain"; }},
        {"wav in a missing folder", [&](CaptureOptions& o) { o.wav = missing / "a.wav"; }},
        {"log in a missing folder", [&](CaptureOptions& o) { o.log = missing / "a.jsonl"; }},
        {"video in a missing folder", [&](CaptureOptions& o) { o.video = missing / "a.mp4"; }},
    };
    for (auto& [name, change] : cases) {
        CaptureOptions options;
        change(options);
        Streams streams;
        // Stays false unless the program is started, which proves that the outputs are checked
        // first.
        bool ran = false;
        EXPECT_EQ(capture::run_capture(options, [&] { ran = true; }, streams.io()), kUsageStatus) << name;
        EXPECT_FALSE(ran) << name;
        EXPECT_NE(Streams::text(streams.err).find("zoxmulb-capture: "), std::string::npos) << name;
    }
}

TEST(CaptureProgress, ShowsTimeSongSpeedAndEta) {
    // The bar has 24 cells: 83.4 of 241 seconds fill 8.3 of them, shown as 8. The speed is 83.4 /
    // 0.5 = 166.8, rounded to 167x. The remaining 157.6 seconds would take about 0.94 s at that
    // speed, and the ETA drops the fraction.
    const std::string full = capture::progress_line(83'400'000'000, std::pair<uint16_t, uint16_t>{12, 34}, 0.5, 241'000'000'000);
    EXPECT_EQ(full, "[########................] 1:23.4 of ~4:01  pos 12 row 34  167x  ETA 0:00");
    // Past the expected length the bar stays full and the ETA stays at zero, so neither overflows
    // nor goes negative.
    const std::string late = capture::progress_line(300'000'000'000, std::nullopt, 2, 241'000'000'000);
    EXPECT_EQ(late, "[########################] 5:00.0 of ~4:01  no song  150x  ETA 0:00");
    // Without a known length there is nothing to measure against, so the bar, the total and the
    // ETA are all left out.
    const std::string bare = capture::progress_line(1'000'000'000, std::nullopt, 0.01, std::nullopt);
    EXPECT_EQ(bare, "  0:01.0  no song  100x");
}

// The binary itself: its command line errors and its help.
TEST(CaptureBinary, BadArgumentsGiveTheUsageAndStatusTwo) {
    if (!have_posix_shell()) GTEST_SKIP() << "no POSIX shell to run the program with";
    const std::string bin = ZOX_BUILD_DIR "/zoxmulb-capture";
    if (!std::filesystem::exists(bin)) GTEST_SKIP() << "zoxmulb-capture is not built";
    TempDir dir;
    const std::string err = (dir / "err").string(), out = (dir / "out").string();
    for (const std::string args : {"--bogus", "--every 0", "--every", "--max-seconds abc", "--fps 24", "--video x.avi",
                                   "extra", "--scale 3x3"}) {
        EXPECT_EQ(run_command(bin + " " + args + " >" + out + " 2>" + err), 2) << args;
        const std::string text = read_text(err);
        EXPECT_NE(text.find("Usage: zoxmulb-capture"), std::string::npos) << args << ": " << text;
        // The usage after a mistake goes to standard error alone, while --help below prints it to
        // standard output and leaves standard error empty.
        EXPECT_EQ(read_text(out), "") << args;
    }
    EXPECT_EQ(run_command(bin + " --help >" + out + " 2>" + err), 0);
    EXPECT_NE(read_text(out).find("--max-seconds S"), std::string::npos);
    EXPECT_EQ(read_text(err), "");
    EXPECT_EQ(run_command(bin + " --data " + (dir / "nowhere").string() + " >" + out + " 2>" + err), 2);
    EXPECT_EQ(run_command(bin + " --scale 8192x8192 --video " + (dir / "v.mp4").string() + " >" + out + " 2>" + err), 2);
    EXPECT_NE(read_text(err).find("at most 7680x4320"), std::string::npos);
    // The size is refused before the video file is created, so no empty file is left behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "v.mp4"));
}

// FFmpeg comes only with the video writer's module: the program itself needs none of its
// libraries, and a copy of it alone (or beside a file that is no module) still records the
// log and the sound exactly, while --video is refused before any output is made.
TEST(CaptureBinary, WithoutItsVideoModuleEverythingButVideoRuns) {
    if (!have_posix_shell()) GTEST_SKIP() << "no POSIX shell to run the program with";
    const std::string bin = ZOX_BUILD_DIR "/zoxmulb-capture";
    if (!std::filesystem::exists(bin)) GTEST_SKIP() << "zoxmulb-capture is not built";
    if (!std::filesystem::exists(ZOX_DATA_DIR "/MULBA009.ZOX")) GTEST_SKIP() << "the show's data files are not built";
    TempDir dir;
    const std::string needed = (dir / "needed").string();
    ASSERT_EQ(run_command("readelf -d " + bin + " >" + needed), 0);
    // Shows that readelf did list the dependencies. On an empty listing the search for each
    // library below would pass without proving anything.
    EXPECT_NE(read_text(needed).find("(NEEDED)"), std::string::npos);
    for (const char* lib : {"libavcodec", "libavformat", "libavutil", "libswresample", "libswscale", "libx264"})
        EXPECT_EQ(read_text(needed).find(lib), std::string::npos) << lib;

    // The reference and the copies run with the same clip, so their files can be compared byte for
    // byte. Progress is switched off because standard error is expected to be empty.
    const std::string clip = " --no-progress --data " ZOX_DATA_DIR " --to 3";
    ASSERT_EQ(run_command(bin + clip + " --log " + (dir / "ref.jsonl").string() + " --wav " + (dir / "ref.wav").string() +
                          " >/dev/null 2>&1"),
              0);
    struct Case {
        const char* name;
        // The text written into the file, not its name; a null pointer means that no file is put
        // there.
        const char* module_file;  // what lies where the module belongs, or nothing
        const char* why;          // in the refusal
    };
    for (const Case c : {Case{"alone", nullptr, "is in none of "},
                         Case{"beside a file that is no module", "not a library", "cannot be loaded: "}}) {
        SCOPED_TRACE(c.name);
        TempDir home;
        const std::filesystem::path copy = home / "zoxmulb-capture";
        std::filesystem::copy_file(bin, copy);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the copy is run.
        if (c.module_file) std::ofstream(home / capture::kVideoModuleName) << c.module_file;
        const std::string err = (home / "err").string();
        const std::string log = (home / "show.jsonl").string(), wav = (home / "show.wav").string();
        EXPECT_EQ(run_command(copy.string() + clip + " --log " + log + " --wav " + wav + " >/dev/null 2>" + err), 0);
        // A missing or broken module is not even mentioned as long as no video is asked for.
        EXPECT_EQ(read_text(err), "");
        EXPECT_TRUE(read_bytes(log) == read_bytes(dir / "ref.jsonl"));
        EXPECT_TRUE(read_bytes(wav) == read_bytes(dir / "ref.wav"));

        // The second run logs under a new name, so that a file left by the first run cannot be
        // taken for its output.
        const std::string video = (home / "show.mp4").string(), log2 = (home / "second.jsonl").string();
        EXPECT_EQ(run_command(copy.string() + clip + " --log " + log2 + " --video " + video + " >/dev/null 2>" + err), 2);
        const std::string said = read_text(err);
        // As above, searching from index 0 tests the start of the text.
        EXPECT_EQ(said.rfind("zoxmulb-capture: --video: the video writer ", 0), 0u) << said;
        EXPECT_NE(said.find(c.why), std::string::npos) << said;
        EXPECT_NE(said.find(home.path().string()), std::string::npos) << "where it looked: " << said;
        EXPECT_NE(said.find("zoxmulb-capture-video.so"), std::string::npos) << said;
        // One newline means the whole refusal is a single line, without the usage text that
        // follows a malformed command line.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_FALSE(std::filesystem::exists(video));
        EXPECT_FALSE(std::filesystem::exists(log2));
    }
}

}  // namespace
}  // namespace zox::frontends_testing
