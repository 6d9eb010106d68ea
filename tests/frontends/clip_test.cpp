// Clips: the times a viewer writes, and captures of a part of a show (--from, --to) that hold
// exactly that part of the whole show's frames, sound and log; the scene table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "frontends/capture/options.h"
#include "frontends/capture/png.h"
#include "frontends/capture/run.h"
#include "frontends/common/show_scenes.h"
#include "frontends/common/show_time.h"
#include "platform/dos.h"
#include "capture_streams.h"
#include "programs.h"
#include "support/machine_fixture.h"
#include "test_files.h"

namespace zox::frontends_testing {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

TEST(ShowTime, SecondsMinutesAndScenes) {
    // A parsed time is either nanoseconds with an empty scene or a scene name with ns at 0.
    // Minutes may pass 59, so 120:59.999 is 7200 + 59.999 s. Nine decimals reach down to 1 ns, and
    // 1000000 s is still accepted.
    struct Case { const char* text; int64_t ns; const char* scene; } good[] = {
        {"95.5", 95'500'000'000, ""},       {"0", 0, ""},
        {".25", 250'000'000, ""},           {"12.", 12 * kSecond, ""},
        {"0.000000001", 1, ""},             {"1:35", 95 * kSecond, ""},
        {"1:35.5", 95'500'000'000, ""},     {"0:00", 0, ""},
        {"3:00", 180 * kSecond, ""},        {"120:59.999", 7259'999'000'000, ""},
        {"1000000", 1'000'000 * kSecond, ""}, {"web_cube", 0, "web_cube"},
        {"credits", 0, "credits"},          {"shield_3d", 0, "shield_3d"},
    };
    for (const Case& c : good) {
        std::string error;
        const auto t = parse_show_time(c.text, error);
        // The optional is dereferenced below, so a refused text has to end the test here.
        ASSERT_TRUE(t) << c.text << ": " << error;
        EXPECT_EQ(t->ns, c.ns) << c.text;
        EXPECT_EQ(t->scene, c.scene) << c.text;
    }
    // These sit just past the accepted forms: seconds of one digit or of 60 after a colon, a third
    // field, a tenth decimal, half a second above 1000000. Scene names with a capital, a leading
    // underscore or a leading digit are refused, and so are signs, exponents and blanks around a
    // number.
    for (const char* bad : {"", ".", "-1", "+3", "1e3", "1:5", "1:60", "1:5x", ":30", "1:", "1::30", "1:30:00",
                            "0x10", "1000000.5", "12345678", "1.0000000001", "Web_Cube", "_intro", "9lives",
                            "web cube", " 5", "5 ", "NaN", "Inf"}) {
        std::string error;
        EXPECT_FALSE(parse_show_time(bad, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
        // The message has to stay on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << bad;
    }
}

TEST(ShowTime, ScenesResolveThroughTheTable) {
    SceneTable table;
    table.scenes = {{"intro", 0}, {"web_cube", 129 * kSecond}, {"credits", 179 * kSecond}};
    table.length_ns = 180 * kSecond;
    std::string error;
    // A time without a scene name passes through unchanged; a name is looked up in the table.
    EXPECT_EQ(resolve_show_time({5, ""}, table, error), 5);
    EXPECT_EQ(resolve_show_time({0, "web_cube"}, table, error), 129 * kSecond);
    EXPECT_FALSE(resolve_show_time({0, "fire"}, table, error));
    // The error lists the table's scenes in order, so the user can pick one.
    EXPECT_NE(error.find("intro web_cube credits"), std::string::npos) << error;
    // index_at gives the last scene that starts at or before the time: -1 before the first, the
    // new scene from its very first nanosecond, and still the last scene beyond the show's length.
    EXPECT_EQ(table.index_at(-1), -1);
    EXPECT_EQ(table.index_at(0), 0);
    EXPECT_EQ(table.index_at(129 * kSecond - 1), 0);
    EXPECT_EQ(table.index_at(129 * kSecond), 1);
    EXPECT_EQ(table.index_at(200 * kSecond), 2);
    EXPECT_EQ(format_seconds(129'542'857'142), "129.542");
    EXPECT_EQ(format_seconds(0), "0.000");
}

// The three ways the programs write a time: all truncate, none shows a negative time, and
// the minutes grow past two digits rather than wrap.
TEST(ShowTimeText, SecondsAndClockForms) {
    struct Case {
        int64_t ns;
        const char* seconds;  // format_seconds
        const char* clock;    // clock_text
        const char* tenths;   // clock_text with tenths
    };
    // The 95.46 s row shows the truncation: rounding would give 1:35.5 in tenths, but 1:35.4 is
    // wanted. A million seconds is 16666 minutes and 40 seconds, with no hours field.
    const Case cases[] = {
        {-1, "0.000", "0:00", "0:00.0"},
        {0, "0.000", "0:00", "0:00.0"},
        {999'999'999, "0.999", "0:00", "0:00.9"},
        {59'999'999'999, "59.999", "0:59", "0:59.9"},
        {60 * kSecond, "60.000", "1:00", "1:00.0"},
        {95'460'000'000, "95.460", "1:35", "1:35.4"},
        {725 * kSecond, "725.000", "12:05", "12:05.0"},
        {1'000'000 * kSecond, "1000000.000", "16666:40", "16666:40.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_seconds(c.ns), c.seconds) << c.ns;
        EXPECT_EQ(clock_text(c.ns), c.clock) << c.ns;
        EXPECT_EQ(clock_text(c.ns, true), c.tenths) << c.ns;
    }
}

TEST(ClipArgs, FromToAndListScenes) {
    // Both spellings are covered, a value as the next argument and a value after an equals sign.
    const auto r = capture::parse_capture_args({"--from", "1:35", "--to=web_cube", "--list-scenes"});
    ASSERT_EQ(r.kind, capture::ParseOutcome::Run) << r.error;
    ASSERT_TRUE(r.options.from && r.options.to);
    EXPECT_EQ(r.options.from->ns, 95 * kSecond);
    // Parsing only keeps the scene's name; whether the show has such a scene is found out later,
    // when the capture runs.
    EXPECT_EQ(r.options.to->scene, "web_cube");
    EXPECT_TRUE(r.options.list_scenes);
    EXPECT_FALSE(capture::parse_capture_args({}).options.from);
    // The errors are a missing value, a text that is neither a time nor a scene name, seconds
    // above 59, and a value given to a flag that takes none.
    for (auto args : {std::vector<std::string>{"--from"}, {"--from", "Soon"}, {"--to", "1:75"}, {"--list-scenes=1"}})
        EXPECT_EQ(capture::parse_capture_args(args).kind, capture::ParseOutcome::Error) << args[0];
}

// The samples of a WAV file written by the capture (after its 44-byte header).
std::vector<uint8_t> wav_data(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes = read_bytes(path);
    // The size is tested first, so the iterators up to byte 40 stay inside the file. A file
    // without the data tag at byte 36 gives an empty result, which then fails the callers' size
    // checks.
    if (bytes.size() < 44 || std::string(bytes.begin() + 36, bytes.begin() + 40) != "data") return {};
    return std::vector<uint8_t>(bytes.begin() + 44, bytes.end());
}

// Converts a recorded frame to RGB, three bytes a pixel, for comparison with decoded pictures. The
// Frame only points into the record's pixels and palette, so the record has to outlive the
// conversion.
std::vector<uint8_t> rgb_of(const testing::FrameRecord& f) {
    std::vector<uint8_t> rgb(static_cast<size_t>(f.width) * f.height * 3);
    Frame frame;
    frame.width = f.width;
    frame.height = f.height;
    frame.pixels = f.pixels.data();
    frame.palette = f.palette.data();
    frame.to_rgb(rgb.data());
    return rgb;
}

// The second scene begins inside the clip taken below, so its mark has to turn up in that clip's
// log.
void scene_pattern() {
    dos_scene("first");
    pattern_program(18);
    dos_scene("second");
    pattern_program(22);
}

// A clip of a small program, every output at once: the frames 11 to 24 of the show.
TEST(Clip, EveryOutputHoldsThePeriodsThatStartInsideTheClip) {
    // The uncut run is the reference for every output; it has to reach past frame 24 for the
    // clip's end to be a real cut.
    const testing::Outcome whole = testing::run_offline(scene_pattern, {}, true);
    ASSERT_GE(whole.rec.frames.size(), 30u);
    TempDir out;
    capture::CaptureOptions options;
    // One nanosecond after frame 10 starts is too late for that frame, so the clip begins with 11.
    // The end is exclusive: frame 25 starts exactly there and is left out, which leaves 14 frames.
    options.from = ShowTime{frame_start_ns(10) + 1, ""};
    options.to = ShowTime{frame_start_ns(25), ""};
    options.frames_dir = out / "frames";
    options.every = 5;
    options.wav = out / "clip.wav";
    options.video = out / "clip.mkv";
    options.video_format = capture::VideoFormat::Mkv;
    options.video_width = 320;
    options.video_height = 200;
    options.log = out / "clip.jsonl";
    Streams streams;
    ASSERT_EQ(capture::run_capture(options, scene_pattern, streams.io()), 0) << Streams::text(streams.err);

    // PNG: the show's numbers, every fifth counted from the clip's first frame.
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(*options.frames_dir)) names.insert(e.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{capture::frame_file_name(11), capture::frame_file_name(16),
                                            capture::frame_file_name(21)}));
    Picture pic;
    ASSERT_TRUE(read_png(*options.frames_dir / capture::frame_file_name(16), pic));
    // The record's first entry is frame 1, so frame 16 is at index 15.
    EXPECT_EQ(pic.rgb, rgb_of(whole.rec.frames[15]));

    // WAV: the samples of periods 11 to 24.
    const auto& a = whole.rec.audio;
    // Unlike the frames, the sound also holds period 0, so period n starts at n * kSamplesPerFrame
    // with no shift by one. The factor 2 is for the two interleaved channels. At 630 samples a
    // period the range runs from 13860 to 31500, which is 17640 values.
    const std::vector<int16_t> want(a.begin() + 11 * kSamplesPerFrame * 2, a.begin() + 25 * kSamplesPerFrame * 2);
    const std::vector<uint8_t> data = wav_data(*options.wav);
    // Each value takes two bytes in the file. The sizes have to agree before memcmp reads that
    // many bytes from both buffers.
    ASSERT_EQ(data.size(), want.size() * 2);
    EXPECT_EQ(std::memcmp(data.data(), want.data(), data.size()), 0);

    // Video: starts with frame 11 and sample 11 * 630, ends with frame 24 and its sound.
    const VideoProbe p = probe_video(*options.video, 14);
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.video_frames, 14);
    ASSERT_EQ(p.pictures.size(), 14u);
    // The pictures have to match byte for byte, so the video must be stored without loss. Index 10
    // of the record is frame 11.
    for (size_t i = 0; i < 14; ++i) EXPECT_EQ(p.pictures[i], rgb_of(whole.rec.frames[10 + i])) << "frame " << 11 + i;
    EXPECT_EQ(p.audio, want);

    // Log: the frames 11 to 24 with their show times, the second scene, then the exit.
    const std::vector<std::string> lines = read_lines(*options.log);
    ASSERT_FALSE(lines.empty());
    const std::regex frame_line(R"re(\{"ms":[0-9.]+,"frame":([0-9]+),.*"event":"frame".*)re");
    std::vector<int64_t> numbers;
    for (const std::string& l : lines) {
        std::smatch m;
        // Lines of other events do not match the pattern and are passed over.
        if (std::regex_match(l, m, frame_line)) numbers.push_back(std::stoll(m[1]));
    }
    std::vector<int64_t> want_numbers;
    for (int64_t n = 11; n < 25; ++n) want_numbers.push_back(n);
    EXPECT_EQ(numbers, want_numbers);
    const auto first_frame = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("\"event\":\"frame\"") != std::string::npos; });
    ASSERT_NE(first_frame, lines.end());
    // rfind with position 0 tests for a prefix. Frame 11 starts at 11/70 s = 157.142857 ms,
    // written truncated; the log keeps the show's clock and does not restart at 0 for a clip.
    EXPECT_EQ(first_frame->rfind("{\"ms\":157.142,\"frame\":11,", 0), 0u) << *first_frame;
    int scenes = 0;
    // Each comparison adds 0 or 1, so this counts the lines that mark the second scene.
    for (const std::string& l : lines) scenes += l.find("\"event\":\"scene\",\"name\":\"second\"") != std::string::npos;
    EXPECT_EQ(scenes, 1);
    // The exit is logged last although the clip's end comes before the show's.
    EXPECT_NE(lines.back().find("\"event\":\"exit\",\"status\":0"), std::string::npos);
}

TEST(Clip, BoundsThatAreNoClipAreRefused) {
    Streams streams;
    capture::CaptureOptions options;
    options.from = ShowTime{2 * kSecond, ""};
    options.to = ShowTime{kSecond, ""};
    bool ran = false;
    // With two plain times the order can be judged at once, so the program is not started at all;
    // ran is checked below.
    EXPECT_EQ(capture::run_capture(options, [&] { ran = true; }, streams.io()), kUsageStatus);
    options.to = ShowTime{0, "nowhere"};
    // A scene name can only be judged against the show's own scenes, so here the program does run,
    // and the message can name the scene it marked.
    EXPECT_EQ(capture::run_capture(options, [] { dos_scene("here"); }, streams.io()), kUsageStatus);
    EXPECT_FALSE(ran);
    const std::string err = Streams::text(streams.err);
    EXPECT_NE(err.find("--to: the show has no scene 'nowhere'; its scenes are here"), std::string::npos) << err;

    // After the end: nothing to write, and the capture says so.
    Streams late;
    capture::CaptureOptions after;
    after.from = ShowTime{5 * kSecond, ""};
    // A clip that starts after the show's end is no usage error: the status is 0, and only the
    // message tells that the outputs are empty.
    EXPECT_EQ(capture::run_capture(after, [] { pattern_program(3); }, late.io()), 0);
    EXPECT_NE(Streams::text(late.err).find("the show ended at 0.071 s, before --from 5.000: the outputs hold nothing"),
              std::string::npos)
        << Streams::text(late.err);
}

// The real show through the program itself: its scene table, and clips by time and by scene
// against the whole show's log and sound.
class ShowClips : public ::testing::Test {
protected:
    // The common start of every command, so the whole show and its clips come from the same
    // program and data. Callers append their options with a leading space.
    static std::string capture_cmd() {
        return std::string(ZOX_BUILD_DIR) + "/zoxmulb-capture --no-progress --data " + ZOX_DATA_DIR;
    }
    // Runs once before the fixture's first test, since capturing the whole show is the expensive
    // part. Its log and sound stay in dir_ as the reference for every clip.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        ASSERT_EQ(run_command(capture_cmd() + " --log " + (*dir_ / "whole.jsonl").string() + " --wav " +
                              (*dir_ / "whole.wav").string() + " > /dev/null"),
                  0);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Frame number -> hash, from a log.
    static std::map<int64_t, std::string> hashes(const std::filesystem::path& log) {
        // Built once and kept between calls. It takes only frame lines that close with a hash of
        // 16 hex digits, so scene and exit lines stay out of the map.
        static const std::regex frame_line(R"re(\{"ms":[0-9.]+,"frame":([0-9]+),.*"hash":"([0-9a-f]{16})"\})re");
        std::map<int64_t, std::string> h;
        for (const std::string& l : read_lines(log)) {
            std::smatch m;
            if (std::regex_match(l, m, frame_line)) h[std::stoll(m[1])] = m[2];
        }
        return h;
    }
    // Runs a clip and checks it against the whole show: frames [first, last], the sound of
    // the same periods.
    static void check_clip(const std::string& args, const std::string& name, int64_t first, int64_t last) {
        SCOPED_TRACE(args);
        const auto log = *dir_ / (name + ".jsonl");
        const auto wav = *dir_ / (name + ".wav");
        ASSERT_EQ(run_command(capture_cmd() + " " + args + " --log " + log.string() + " --wav " + wav.string() +
                              " > /dev/null"),
                  0);
        const auto whole = hashes(*dir_ / "whole.jsonl");
        const auto part = hashes(log);
        // The count and the first number are checked before the hashes, so a clip that is shifted
        // or cut short fails with a clear cause.
        ASSERT_EQ(part.size(), static_cast<size_t>(last - first + 1));
        ASSERT_EQ(part.begin()->first, first);
        // The clip's frames keep the show's numbers, so each is looked up directly; at() throws
        // for a number the whole show lacks.
        for (const auto& [n, h] : part) ASSERT_EQ(h, whole.at(n)) << "frame " << n;
        const std::vector<uint8_t> all = wav_data(*dir_ / "whole.wav");
        const std::vector<uint8_t> clip = wav_data(wav);
        // Four bytes make one sample of two 16-bit channels. With 630 samples a period, frame 1435
        // starts at byte 1435 * 630 * 4 = 3616200.
        const size_t from = static_cast<size_t>(first) * kSamplesPerFrame * 4;
        ASSERT_EQ(clip.size(), static_cast<size_t>(last - first + 1) * kSamplesPerFrame * 4);
        // std::equal reads as many bytes from the whole sound as the clip has, so that range has
        // to lie inside it.
        ASSERT_LE(from + clip.size(), all.size());
        EXPECT_TRUE(std::equal(clip.begin(), clip.end(), all.begin() + static_cast<std::ptrdiff_t>(from)));
    }
    // Static because the suite's set-up and all its tests share one folder, while each test gets a
    // fixture object of its own.
    static TempDir* dir_;
};
TempDir* ShowClips::dir_ = nullptr;

TEST_F(ShowClips, ByTimeAndBySceneTheyAreThatPartOfTheWholeShow) {
    // The scene table, as --list-scenes prints it and as the log marks the scenes.
    const auto list = *dir_ / "scenes.txt";
    ASSERT_EQ(run_command(capture_cmd() + " --list-scenes > " + list.string()), 0);
    const std::vector<std::string> rows = read_lines(list);
    const std::vector<std::string> names = {"intro", "fire_cube", "tex_intro", "shield_3d", "strange_plasma_cube",
                                            "show_trac", "web_cube", "gourade_3d", "show_another_piccy",
                                            "end_scroll", "credits"};
    // Rows and names are indexed together below.
    ASSERT_EQ(rows.size(), names.size());
    const std::vector<std::string> log = read_lines(*dir_ / "whole.jsonl");
    std::map<std::string, int64_t> frames_before;  // frames scanned when the scene began
    const std::regex row(R"re(([a-z_0-9]+)\t([0-9]+\.[0-9]{3}))re");
    const std::regex mark(R"re(\{"ms":([0-9]+\.[0-9]{3}),"frame":([0-9]+),.*"event":"scene","name":"([a-z_0-9]+)"\})re");
    size_t marks = 0;
    for (const std::string& l : log) {
        std::smatch m;
        if (!std::regex_match(l, m, mark)) continue;
        // A mark beyond the listed scenes would index past the end of rows.
        ASSERT_LT(marks, rows.size()) << l;
        // The log's milliseconds are the list's seconds, both truncated.
        const int64_t ms = std::stoll(m[1]);
        char seconds[32];
        // stoll stops at the decimal point, so a log time of 129542.858 becomes 129542 and is
        // printed as 129.542. The padding to three digits keeps zeros such as those in 5.007.
        std::snprintf(seconds, sizeof seconds, "%lld.%03lld", static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000));
        EXPECT_EQ(rows[marks], std::string(m[3]) + "\t" + seconds);
        EXPECT_EQ(m[3], names[marks]);
        // A scene's clip starts with the frame after this count and ends with the count taken at
        // the next scene's mark; the last check below builds its bounds that way.
        frames_before[m[3]] = std::stoll(m[2]);
        ++marks;
    }
    // The loop only checks marks it finds, so this catches a scene that is listed but not logged.
    EXPECT_EQ(marks, names.size());
    for (const std::string& r : rows) EXPECT_TRUE(std::regex_match(r, row)) << r;

    // 20.5 s to 31 s: frames 1435 (at 20.5 s exactly) to 2169.
    check_clip("--from 20.5 --to 0:31", "by_time", 1435, 2169);
    // The web cube, up to the Gouraud torus.
    check_clip("--from web_cube --to gourade_3d", "by_scene", frames_before["web_cube"] + 1,
               frames_before["gourade_3d"]);
}

}  // namespace
}  // namespace zox::frontends_testing
