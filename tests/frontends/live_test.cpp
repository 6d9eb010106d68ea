// The live program: where the picture goes, how the sound keeps in step, and the window
// itself under Xvfb (screenshots, Esc, closing, the end of a show, no display).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include <unistd.h>

#include "frontends/live_audio.h"
#include "frontends/live_geometry.h"
#include "platform/machine.h"
#include "test_files.h"

namespace zox::frontends_testing {
namespace {

using live::AudioRing;
using live::Rect;

TEST(LiveGeometry, PictureIsTheLargestCentred4By3) {
    struct Case { int w, h; Rect want; };
    const Case cases[] = {
        {1024, 768, {0, 0, 1024, 768}},  {1000, 500, {166, 0, 667, 500}}, {800, 800, {0, 100, 800, 600}},
        {2880, 1800, {240, 0, 2400, 1800}}, {641, 480, {0, 0, 640, 480}},  {1, 1, {0, 0, 1, 1}},
        {0, 600, {}}, {600, -1, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(live::fit_4_3(c.w, c.h), c.want) << c.w << "x" << c.h;
}

TEST(LiveGeometry, SharpScalingUsesWholeFactorsPerAxis) {
    struct Case { int sw, sh; Rect dest; live::IntegerScale want; };
    const Case cases[] = {
        {320, 200, {0, 0, 1600, 1200}, {5, 6}}, {320, 200, {0, 0, 1024, 768}, {3, 3}},
        {720, 400, {0, 0, 1024, 768}, {1, 1}},  {720, 400, {0, 0, 2400, 1800}, {3, 4}},
        {320, 200, {0, 0, 100, 75}, {1, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(live::integer_prescale(c.sw, c.sh, c.dest), c.want) << c.dest.w << "x" << c.dest.h;
}

TEST(LiveGeometry, FirstWindowIsTheLargest4By3InEightyPercentOfTheDesktop) {
    EXPECT_EQ(live::initial_window(1920, 1080), (Rect{384, 108, 1152, 864}));
    EXPECT_EQ(live::initial_window(1280, 1024), (Rect{128, 128, 1024, 768}));
    EXPECT_EQ(live::initial_window(3840, 2160), (Rect{768, 216, 2304, 1728}));
    EXPECT_EQ(live::initial_window(300, 200).w, 320);
}

TEST(LiveAudio, PlaysInOrderAndSilenceWhenEmpty) {
    AudioRing ring(1000, 0);
    std::vector<int16_t> in(200);
    for (int i = 0; i < 200; ++i) in[i] = static_cast<int16_t>(i + 1);
    ring.push(in.data(), 100);
    std::vector<int16_t> out(300, -1);
    ring.pull(out.data(), 150);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(out[i], i + 1);
    for (int i = 200; i < 300; ++i) EXPECT_EQ(out[i], 0);
    EXPECT_EQ(ring.fill(), 0);
}

TEST(LiveAudio, AFullRingGivesUpItsOldestSamples) {
    AudioRing ring(1000, 500);
    std::vector<int16_t> in(3000);
    for (int i = 0; i < 1500; ++i) in[2 * i] = in[2 * i + 1] = static_cast<int16_t>(i);
    ring.push(in.data(), 1500);
    EXPECT_EQ(ring.fill(), 1000);
    EXPECT_EQ(ring.dropped(), 500);
    int16_t first[2];
    ring.pull(first, 1);
    EXPECT_EQ(first[0], 500);
}

TEST(LiveAudio, LeadCoversTheDeviceBuffer) {
    for (int latency : {0, 512, 1024, 2048, 4096}) {
        const int lead = AudioRing::lead_for(latency);
        const int target = AudioRing::target_for(lead, latency);
        EXPECT_GE(target, kSamplesPerFrame * 5 / 4) << latency;
        EXPECT_LT(target, kSamplesPerFrame * 9 / 4) << latency;
    }
    EXPECT_EQ(AudioRing::lead_for(1024), 3);
}

// A simulated second of a machine handing over 630 frames per retrace (a burst of extra
// periods first, then a stall) and a device taking 512 at a time: the ring's level comes
// back to its target, so sound and song end within half a retrace period of each other.
TEST(LiveAudio, KeepsItsLevelNearTheTargetThroughBurstsAndStalls) {
    for (int start_extra : {0, 4, -1}) {
        const int target = AudioRing::target_for(3, 1024);
        AudioRing ring(44100, target);
        std::vector<int16_t> period(2 * kSamplesPerFrame), out(2 * 512);
        int64_t produced = 0;
        auto produce = [&] {
            for (int i = 0; i < kSamplesPerFrame; ++i) period[2 * i] = period[2 * i + 1] = static_cast<int16_t>(produced++ & 0x7FFF);
            ring.push(period.data(), kSamplesPerFrame);
        };
        for (int i = 0; i < 3 + start_extra; ++i) produce();
        double sum = 0;
        int samples = 0;
        int64_t next_pull = 0, next_push = kSamplesPerFrame;
        for (int64_t t = 0; t < 44100 * 6; ++t) {
            // A stall of 100 ms at 2 s, then the machine catches up at once.
            const bool stalled = t > 88200 && t < 92610;
            if (t == next_push) {
                if (!stalled) produce();
                next_push += kSamplesPerFrame;
            }
            if (t == 92610)
                for (int i = 0; i < 7; ++i) produce();
            if (t == next_pull) {
                ring.pull(out.data(), 512);
                next_pull += 512;
                if (t > 44100 * 5) {
                    sum += ring.fill();
                    ++samples;
                }
            }
        }
        const double average = sum / samples;
        // The level right after a pull runs from the target minus half a pull to plus half a period.
        EXPECT_NEAR(average, target + (kSamplesPerFrame - 512) / 2.0, kSamplesPerFrame / 2.0) << start_extra;
    }
}

// ---- The window under Xvfb --------------------------------------------------------------

bool have_tool(const char* name) { return run_command(std::string("command -v ") + name + " >/dev/null 2>&1") == 0; }

struct Bounds {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int w() const { return x1 - x0 + 1; }
    int h() const { return y1 - y0 + 1; }
};

Bounds lit_bounds(const Picture& p) {
    Bounds b;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* c = &p.rgb[(y * p.width + x) * 3];
            if (c[0] + c[1] + c[2] > 60) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
        }
    return b;
}

const uint8_t* at(const Picture& p, int x, int y) { return &p.rgb[(y * p.width + x) * 3]; }

class LiveWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_tool("xvfb-run") || !have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
        if (!have_tool("xdotool") || !have_tool("import")) GTEST_SKIP() << "needs xdotool and ImageMagick's import";
    }

    // Runs `script` (sh) inside a fresh Xvfb screen of 1280x1024, at most 60 seconds.
    int in_xvfb(const std::string& script) {
        const auto file = dir_ / "script.sh";
        // SDL's D-Bus and dlopen'ed system libraries keep a few blocks to the end of the
        // process; sanitizer builds would count those as our leaks.
        std::ofstream(file) << "set -u\nexport ASAN_OPTIONS=detect_leaks=0\n"
                            << "pid=; trap '[ -n \"$pid\" ] && kill $pid 2>/dev/null' EXIT\n"
                            << "wait_window() { for i in $(seq 150); do w=$(xdotool search --name '^ZOX$' 2>/dev/null | head -1);"
                               " [ -n \"$w\" ] && { echo $w; return 0; }; sleep 0.1; done; return 1; }\n"
                            << "ms() { echo $(( $(date +%s%N) / 1000000 )); }\n"
                               // A screenshot once the screen shows something (at most 5 s).
                            << "shot() { for i in $(seq 25); do import -window root \"$1\";"
                               " [ \"$(convert \"$1\" -format '%[fx:maxima.r+maxima.g+maxima.b>0.2]' info:)\" = 1 ] && return 0;"
                               " sleep 0.2; done; }\n"
                            << script;
        // A loaded machine now and then starts an X server that the program cannot reach
        // ("no display could be opened"); that is the test's screen failing, not the
        // program, so such a run is tried again on a new server, at most three times.
        int status = -1;
        for (int attempt = 0; attempt < 3; ++attempt) {
            for (const char* stale : {"err", "out", "result", "alive", "geometry", "shot.png", "shot1.png", "shot2.png"})
                std::filesystem::remove(dir_ / stale);
            status = run_command("cd " + dir_.path().string() + " && timeout 60 xvfb-run -a -n " +
                                 std::to_string(100 + (getpid() + 97 * attempt) % 800) +
                                 " -s '-screen 0 1280x1024x24' sh " + file.string() + " >" +
                                 (dir_ / "xvfb.log").string() + " 2>&1");
            if (read_text(dir_ / "err").find("no display could be opened") == std::string::npos) break;
        }
        return status;
    }

    // "status elapsed_ms" written by a script.
    std::pair<int, int> result() {
        std::ifstream in(dir_ / "result");
        int status = -1, ms = -1;
        in >> status >> ms;
        return {status, ms};
    }

    std::string log() { return read_text(dir_ / "xvfb.log") + read_text(dir_ / "err"); }

    TempDir dir_;
    const std::string probe_ = ZOX_BUILD_DIR "/tests/zox_live_probe";
};

TEST_F(LiveWindow, ShowsThePictureAt4By3WithBarsAndStopsAtEsc) {
    in_xvfb("SDL_AUDIODRIVER=dummy " + probe_ + " picture >out 2>err & pid=$!\n"
            "w=$(wait_window) || exit 1\n"
            "sleep 0.5; shot shot1.png\n"
            "xdotool windowsize $w 1000 500; sleep 1; shot shot2.png\n"
            "xdotool mousemove 640 300 windowfocus $w; sleep 0.2\n"
            "t=$(ms); xdotool key Escape; wait $pid; s=$?; echo $s $(( $(ms) - t )) > result\n");
    const auto [status, ms] = result();
    EXPECT_EQ(status, 0) << log();
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 1000) << "Esc took " << ms << " ms";

    Picture shot;
    ASSERT_TRUE(read_png(dir_ / "shot1.png", shot)) << log();
    // The window opened at the largest 4:3 in 80 % of 1280x1024, the picture fills it.
    Bounds b = lit_bounds(shot);
    EXPECT_EQ(b.w(), 1024) << log();
    EXPECT_EQ(b.h(), 768);
    const uint8_t* centre = at(shot, (b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
    EXPECT_GT(centre[0], 200);
    EXPECT_LT(centre[1], 40);
    const uint8_t* corner = at(shot, b.x0 + 1, b.y0 + 1);  // the white frame
    EXPECT_GT(corner[1], 200);

    ASSERT_TRUE(read_png(dir_ / "shot2.png", shot));
    // A 1000x500 window: a 667x500 picture with black bars left and right.
    b = lit_bounds(shot);
    EXPECT_NEAR(b.w(), 667, 1);
    EXPECT_EQ(b.h(), 500);
    EXPECT_NEAR(static_cast<double>(b.w()) / b.h(), 4.0 / 3.0, 0.005);
}

TEST_F(LiveWindow, ClosingTheWindowEndsTheShowAtOnce) {
    const std::string closer = ZOX_BUILD_DIR "/tests/zox_x11_close";
    if (!std::filesystem::exists(closer)) GTEST_SKIP() << "no X11 development files for the window closer";
    in_xvfb("SDL_AUDIODRIVER=dummy " + probe_ + " picture >out 2>err & pid=$!\n"
            "w=$(wait_window) || exit 1\n"
            "sleep 0.5; t=$(ms); " + closer + " $w; wait $pid; s=$?; echo $s $(( $(ms) - t )) > result\n");
    const auto [status, ms] = result();
    EXPECT_EQ(status, 0) << log();
    EXPECT_LT(ms, 1000) << "closing took " << ms << " ms";
}

// The viewer's keys (here F12 and Tab) keep their meaning on the last screen; any other
// key ends the program.
TEST_F(LiveWindow, KeepsTheLastScreenAfterTheEndUntilAKey) {
    in_xvfb(probe_ + " ends >out 2>err & pid=$!\n"  // no sound device forced: whatever SDL finds, or none
            "w=$(wait_window) || exit 1\n"
            "sleep 1.5; kill -0 $pid && echo alive > alive; shot shot.png\n"
            "xdotool mousemove 640 300 windowfocus $w; sleep 0.2\n"
            "xdotool key F12; sleep 0.3; xdotool key Tab; sleep 0.5; kill -0 $pid && echo alive >> alive\n"
            "t=$(ms); xdotool key Return; wait $pid; s=$?; echo $s $(( $(ms) - t )) > result\n");
    const auto [status, ms] = result();
    EXPECT_EQ(read_text(dir_ / "alive"), "alive\nalive\n") << log();
    EXPECT_EQ(status, 5) << log();  // the program's own status
    EXPECT_LT(ms, 1000);
    EXPECT_EQ(read_text(dir_ / "out"), "THE END\nzoxmulb-0001.png\n");
    Picture shot;
    ASSERT_TRUE(read_png(dir_ / "shot.png", shot));
    const Bounds b = lit_bounds(shot);  // the text's pixels, near the top left of the picture
    EXPECT_GE(b.x0, 128);
    EXPECT_GE(b.y0, 128);
    EXPECT_LT(b.y1, 128 + 768 / 12);
    // The text screen's screenshot: its native 720x400 with the text in the first row of
    // 9x16 cells (and at most the cursor below it).
    ASSERT_TRUE(read_png(dir_ / "zoxmulb-0001.png", shot));
    EXPECT_EQ(shot.width, 720);
    EXPECT_EQ(shot.height, 400);
    const Bounds t = lit_bounds(shot);
    EXPECT_EQ(t.y0 / 16, 0);
    EXPECT_LE(t.y1 / 16, 1);
    EXPECT_EQ(t.x1 / 9, 6) << "THE END ends in column 6";
}

// The real show in the window: it plays (still running after three seconds, at 4:3), and
// Esc ends it at once with status 0.
TEST_F(LiveWindow, TheShowPlaysAndEscEndsIt) {
    const std::string bin = ZOX_BUILD_DIR "/zoxmulb";
    for (int i = 0; i <= 9; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "MULBA%03d.ZOX", i);
        if (!std::filesystem::exists(std::filesystem::path(ZOX_DATA_DIR) / name)) GTEST_SKIP() << "no " << name;
    }
    if (!std::filesystem::exists(bin)) GTEST_SKIP() << "zoxmulb is not built";
    in_xvfb("(cd " ZOX_DATA_DIR " && SDL_AUDIODRIVER=dummy exec " + bin + ") >out 2>err & pid=$!\n"
            "w=$(wait_window) || exit 1\n"
            "sleep 3; kill -0 $pid && echo alive > alive; xdotool getwindowgeometry $w > geometry\n"
            "import -window root shot.png\n"
            "xdotool mousemove 640 300 windowfocus $w; sleep 0.2\n"
            "t=$(ms); xdotool key Escape; wait $pid; s=$?; echo $s $(( $(ms) - t )) > result\n");
    EXPECT_EQ(read_text(dir_ / "alive"), "alive\n") << log();
    EXPECT_NE(read_text(dir_ / "geometry").find("Geometry: 1024x768"), std::string::npos) << read_text(dir_ / "geometry");
    const auto [status, ms] = result();
    EXPECT_EQ(status, 0) << log();
    EXPECT_LT(ms, 1000) << "Esc took " << ms << " ms";
    Picture shot;
    ASSERT_TRUE(read_png(dir_ / "shot.png", shot));
    const Bounds b = lit_bounds(shot);  // whatever the show draws stays inside the picture
    EXPECT_GE(b.x0, 128);
    EXPECT_GE(b.y0, 128);
    EXPECT_LT(b.x1, 128 + 1024);
    EXPECT_LT(b.y1, 128 + 768);
}

// ---- The real show's controls ------------------------------------------------------------

bool have_show() {
    for (int i = 0; i <= 9; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "MULBA%03d.ZOX", i);
        if (!std::filesystem::exists(std::filesystem::path(ZOX_DATA_DIR) / name)) return false;
    }
    return std::filesystem::exists(ZOX_BUILD_DIR "/zoxmulb") && std::filesystem::exists(ZOX_BUILD_DIR "/zoxmulb-capture");
}

// The hash the machine gives a frame with this picture (Frame::hash() hashes the RGB).
uint64_t picture_hash(const Picture& p) {
    std::map<uint32_t, uint8_t> index;
    std::vector<uint8_t> palette(768), pixels(static_cast<size_t>(p.width) * p.height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t* c = &p.rgb[i * 3];
        const uint32_t key = c[0] | c[1] << 8 | c[2] << 16;
        auto it = index.find(key);
        if (it == index.end()) {
            if (index.size() == 256) return 0;  // no VGA frame has more colours
            it = index.emplace(key, static_cast<uint8_t>(index.size())).first;
            std::memcpy(&palette[it->second * 3], c, 3);
        }
        pixels[i] = it->second;
    }
    Frame f;
    f.width = p.width;
    f.height = p.height;
    f.pixels = pixels.data();
    f.palette = palette.data();
    return f.hash();
}

// The uninterrupted show as the recording machine saw it: each frame's hash and the
// emulated milliseconds it was scanned at (a hash shown more than once keeps its first).
const std::map<uint64_t, double>& show_hashes() {
    static const std::map<uint64_t, double> hashes = [] {
        std::map<uint64_t, double> out;
        TempDir dir;
        const int status = run_command(std::string(ZOX_BUILD_DIR "/zoxmulb-capture --no-progress --data " ZOX_DATA_DIR
                                                   " --log ") + (dir / "show.jsonl").string() + " >/dev/null 2>&1");
        if (status != 0) return out;
        for (const std::string& line : read_lines(dir / "show.jsonl")) {
            if (line.find("\"event\":\"frame\"") == std::string::npos) continue;
            const size_t h = line.find("\"hash\":\"");
            if (h == std::string::npos) continue;
            out.emplace(std::stoull(line.substr(h + 8, 16), nullptr, 16), std::stod(line.substr(6)));
        }
        return out;
    }();
    return hashes;
}

class LiveShow : public LiveWindow {
protected:
    void SetUp() override {
        LiveWindow::SetUp();
        if (IsSkipped()) return;
        if (!have_show()) GTEST_SKIP() << "the show or its data is not built";
        ASSERT_FALSE(show_hashes().empty()) << "the recording machine gave no log";
    }

    // The emulated time (ms) of the uninterrupted show's frame that a screenshot shows.
    std::optional<double> shown_at(const std::string& name) {
        Picture p;
        if (!read_png(dir_ / name, p) || p.width != 320 || p.height != 200) return std::nullopt;
        const auto it = show_hashes().find(picture_hash(p));
        if (it == show_hashes().end()) return std::nullopt;
        return it->second;
    }

    const std::string bin_ = ZOX_BUILD_DIR "/zoxmulb";
};

// Started in a folder without the show's files, it finds them beside itself; F12 writes
// the frame on screen, at its native size and without the on-screen display, and names it.
TEST_F(LiveShow, FromAnEmptyFolderFindsItsDataAndF12WritesTheFrameOnScreen) {
    in_xvfb("SDL_AUDIODRIVER=dummy " + bin_ + " >out 2>err & pid=$!\n"
            "w=$(wait_window) || exit 1\n"
            "xdotool mousemove 640 300 windowfocus $w; sleep 1; shot shot.png\n"
            "xdotool key Tab; sleep 0.3; xdotool key F12; sleep 0.5\n"
            "kill -0 $pid && echo alive > alive; xdotool key Escape; wait $pid; echo $? 0 > result\n");
    EXPECT_EQ(read_text(dir_ / "alive"), "alive\n") << log();
    EXPECT_EQ(result().first, 0) << log();
    EXPECT_EQ(read_text(dir_ / "err"), "");
    EXPECT_EQ(read_text(dir_ / "out"), "zoxmulb-0001.png\n");
    EXPECT_TRUE(shown_at("zoxmulb-0001.png")) << "the screenshot is no frame of the show";
    Picture p;
    ASSERT_TRUE(read_png(dir_ / "zoxmulb-0001.png", p));
    EXPECT_GT(lit_bounds(p).w(), 0) << "the screenshot is black";
}

// The host's volume: SDL's disk driver writes what the device would play. Muted it is all
// silence; at --volume 50 (a quarter of the amplitude) it is the full volume's sound, quieter.
TEST_F(LiveShow, MuteAndVolumeSetTheLevelOfTheSound) {
    std::string script;
    for (const char* run : {"full:", "half:--volume 50", "muted:--mute"}) {
        const std::string r = run, name = r.substr(0, r.find(':')), args = r.substr(r.find(':') + 1);
        script += "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + name + ".raw " + bin_ + " " + args +
                  " >out 2>>err & pid=$!\n"
                  "w=$(wait_window) || exit 1\n"
                  "sleep 4; xdotool mousemove 640 300 windowfocus $w; sleep 0.2; xdotool key Escape; wait $pid\n";
    }
    in_xvfb(script + "echo 0 0 > result\n");
    ASSERT_EQ(result().first, 0) << log();
    auto rms = [&](const char* name) {
        const std::vector<uint8_t> raw = read_bytes(dir_ / name);
        std::vector<int16_t> samples(raw.size() / 2);
        std::memcpy(samples.data(), raw.data(), samples.size() * 2);
        double sum = 0;
        for (int16_t v : samples) sum += static_cast<double>(v) * v;
        return std::pair<size_t, double>{samples.size(), samples.empty() ? 0 : std::sqrt(sum / samples.size())};
    };
    const auto [full_n, full] = rms("full.raw");
    const auto [half_n, half] = rms("half.raw");
    const auto [muted_n, muted] = rms("muted.raw");
    // Each run played about four seconds of sound.
    for (size_t n : {full_n, half_n, muted_n}) EXPECT_GT(n, 2u * 44100 * 2) << log();
    EXPECT_GT(full, 100) << "no sound at full volume";
    EXPECT_EQ(muted, 0) << "sound while muted";
    EXPECT_NEAR(half / full, 0.25, 0.1);
}

TEST(LiveNoDisplay, SaysSoAndNamesTheCaptureInOneLine) {
    TempDir dir;
    for (const std::string bin : {ZOX_BUILD_DIR "/zoxmulb", ZOX_BUILD_DIR "/tests/zox_live_probe"}) {
        if (!std::filesystem::exists(bin)) continue;
        const int status = run_command("cd " + dir.path().string() + " && env -u DISPLAY -u WAYLAND_DISPLAY " +
                                       "SDL_VIDEODRIVER= timeout 20 " + bin + " --mute >out 2>err");
        EXPECT_EQ(status, 2) << bin;
        const std::string err = read_text(dir / "err");
        EXPECT_NE(err.find("zoxmulb-capture"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(read_text(dir / "out"), "");
    }
}

}  // namespace
}  // namespace zox::frontends_testing
