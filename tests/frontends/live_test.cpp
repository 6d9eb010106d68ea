// The live program: where the picture goes, how the sound keeps in step, and the window
// itself under Xvfb (screenshots, Esc, closing, the end of a show, no display).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include <unistd.h>

#include "frontends/live/audio.h"
#include "frontends/live/geometry.h"
#include "frontends/live/osd.h"
#include "frontends/live/scale.h"
#include "frontends/live/screen.h"
#include "platform/machine.h"
#include "platform/textmode.h"
#include "test_files.h"

namespace zox::frontends_testing {
namespace {

using live::AudioRing;
using live::HostClock;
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

// ---- The sound ring -----------------------------------------------------------------------

// Frames whose left sample is the frame's own number (mod 32768), the right its negation.
std::vector<int16_t> numbered(int64_t first, int count) {
    std::vector<int16_t> v(2 * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        v[2 * i] = static_cast<int16_t>((first + i) % 32768);
        v[2 * i + 1] = static_cast<int16_t>(-((first + i) % 32768));
    }
    return v;
}

std::vector<int16_t> pull(AudioRing& ring, int count) {
    std::vector<int16_t> out(2 * static_cast<size_t>(count), 12345);
    ring.pull(out.data(), count);
    return out;
}

// Pushes and pulls of every size: the device gets every sample once, in order, and plain
// silence where the ring ran dry, after which it goes on with the very next sample.
TEST(LiveAudio, EverySampleIsPlayedOnceInOrder) {
    AudioRing ring(5000, 1000);
    int64_t pushed = 1, expected = 1;
    const int pushes[] = {630, 1, 700, 630, 2000, 630, 3};
    const int pulls[] = {512, 1000, 7, 1024, 900, 3000, 1};
    for (int round = 0; round < 7; ++round) {
        ring.push(pushed, numbered(pushed, pushes[round]).data(), pushes[round]);
        pushed += pushes[round];
        const auto out = pull(ring, pulls[round]);
        for (int i = 0; i < pulls[round]; ++i) {
            if (out[2 * i] == 0 && out[2 * i + 1] == 0) {  // a gap: nothing more until the next push
                EXPECT_EQ(expected, pushed) << "silence while samples waited, round " << round;
                continue;
            }
            ASSERT_EQ(out[2 * i], expected % 32768) << "round " << round << " frame " << i;
            ASSERT_EQ(out[2 * i + 1], -(expected % 32768));
            ++expected;
        }
        EXPECT_EQ(ring.next_sample(), expected);
    }
    // Rounds 1 and 5 asked for more than there was: 119 of 1000, then 2029 of 3000.
    EXPECT_EQ(ring.gaps(), 2);
    EXPECT_EQ(ring.gap_frames(), (1000 - 119) + (3000 - 2029));
    EXPECT_EQ(ring.dropped(), 0);

    // After the end of the show, the silence is no gap; a full ring refuses what does not fit.
    ring.finish();
    pull(ring, 5000);
    EXPECT_EQ(ring.gaps(), 2);
    EXPECT_TRUE(ring.finished_and_empty());
    ring.push(pushed, numbered(pushed, 6000).data(), 6000);
    EXPECT_EQ(ring.fill(), 5000);
    EXPECT_EQ(ring.dropped(), 1000);
}

// Pausing, restarting and the host's volume: short fades, no burst, nothing consumed while
// paused, a new timeline after a restart.
TEST(LiveAudio, PauseRestartAndVolumeFadeWithoutBursts) {
    const int fade = AudioRing::kFadeFrames;
    AudioRing ring(44100, 20000);
    std::vector<int16_t> loud(2 * 20000, 16000);
    ring.push(0, loud.data(), 20000);
    pull(ring, 100);

    ring.set_paused(true);
    auto out = pull(ring, 2 * fade);
    EXPECT_EQ(ring.next_sample(), 100 + fade) << "the fade takes its frames, then nothing";
    for (int i = 1; i < fade; ++i) EXPECT_LE(out[2 * i], out[2 * i - 2]);
    EXPECT_LE(out[2 * (fade - 1)], 16000 / fade + 1);
    for (int i = fade; i < 2 * fade; ++i) EXPECT_EQ(out[2 * i], 0);
    pull(ring, 5000);
    EXPECT_EQ(ring.next_sample(), 100 + fade);

    ring.set_paused(false);
    out = pull(ring, 2 * fade);
    for (int i = 1; i < fade; ++i) EXPECT_GE(out[2 * i], out[2 * i - 2]);
    EXPECT_EQ(out[2 * (2 * fade - 1)], 16000) << "after the fade, the samples exactly";

    ring.set_gain(0.5f);
    pull(ring, 2 * fade);
    out = pull(ring, 10);
    EXPECT_EQ(out[0], 8000);
    ring.set_gain(0.0f);  // mute: the clock goes on, the sound is silent
    const int64_t before = ring.next_sample();
    pull(ring, 2 * fade);
    out = pull(ring, 10);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(ring.next_sample(), before + 2 * fade + 10);
    ring.set_gain(1.0f);
    pull(ring, 2 * fade);

    // A restart: the old sound fades out from where it was, the new one (another timeline)
    // fades in, and nothing ever gets louder than the sounds themselves.
    ring.restart();
    EXPECT_EQ(ring.fill(), 0);
    EXPECT_EQ(ring.next_sample(), -1);
    std::vector<int16_t> other(2 * 5000, -12000);
    ring.push(441000, other.data(), 5000);
    EXPECT_EQ(ring.next_sample(), 441000);
    out = pull(ring, 3 * fade);
    for (int i = 0; i < fade; ++i) EXPECT_GE(out[2 * i], 0) << "the old sound's tail";
    EXPECT_LT(out[0], 16000);
    for (int i = fade; i < 3 * fade; ++i) EXPECT_LE(out[2 * i], 0) << "the new sound";
    EXPECT_GT(out[2 * fade], -12000 / 10);
    EXPECT_EQ(out[2 * (3 * fade - 1)], -12000);
    EXPECT_EQ(ring.next_sample(), 441000 + 2 * fade);
    EXPECT_EQ(ring.gaps(), 0);
}

// After a restart the old sound is not cut: the samples that were to be heard next go on,
// dying away over the fade (here a tone that changes sign every frame keeps doing so), and
// whatever is left of it is dropped; with nothing waiting, the last sample fades instead.
TEST(LiveAudio, ARestartFadesOutTheSoundThatWasNext) {
    const int fade = AudioRing::kFadeFrames;
    AudioRing ring(44100, 20000);
    std::vector<int16_t> tone(2 * 5000);
    for (int i = 0; i < 5000; ++i) tone[2 * i] = tone[2 * i + 1] = static_cast<int16_t>(i % 2 ? 8000 : -8000);
    ring.push(0, tone.data(), 5000);
    pull(ring, 1001);  // the last heard: frame 1000, -8000
    ring.restart();
    auto out = pull(ring, fade + 10);
    for (int k = 0; k < fade; ++k) {
        const double want = (k % 2 ? -8000.0 : 8000.0) * (fade - k) / (fade + 1);  // frame 1001 + k, fading
        ASSERT_NEAR(out[2 * k], want, 1.0) << "frame " << k << " of the fade";
    }
    for (int k = fade; k < fade + 10; ++k) EXPECT_EQ(out[2 * k], 0) << "the rest of the old sound is dropped";

    // The device took all there was: the last sample it played fades.
    ring.push(441000, tone.data(), 100);
    pull(ring, 2 * fade);  // the new sound's fade-in, and on until nothing is left
    out = pull(ring, 10);
    EXPECT_EQ(out[0], 0);
    ring.restart();
    out = pull(ring, fade);
    EXPECT_EQ(out[0], 0) << "a ring that ran dry has nothing to fade";
}

// The machine and the device on their own threads, the device taking 1024 frames every
// 10 ms (faster than real time, so the test is short): the machine is held to what the
// device needs, and the device hears the machine's samples exactly, whatever the timing.
TEST(LiveAudio, TheDeviceLeadsTheMachine) {
    MachineConfig config;
    Machine machine(config);
    AudioRing ring(44100, 400);
    ring.set_device_frames(1024);
    std::atomic<bool> stop{false};
    std::atomic<int> most_ahead{0};
    std::thread producer([&] {
        int64_t next = 0;
        while (!stop) {
            ring.push(next, numbered(next, kSamplesPerFrame).data(), kSamplesPerFrame);
            next += kSamplesPerFrame;
            most_ahead = std::max(most_ahead.load(), ring.fill());
            ring.wait_for_room(machine);
        }
    });
    std::vector<int16_t> heard;
    for (int i = 0; i < 60; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto out = pull(ring, 1024);
        heard.insert(heard.end(), out.begin(), out.end());
    }
    stop = true;
    ring.close();
    producer.join();
    int64_t expected = 0;
    for (size_t i = 0; i < heard.size(); i += 2) {
        if (heard[i] == 0 && heard[i + 1] == 0 && expected % 32768 != 0) continue;  // a gap (a slow host)
        ASSERT_EQ(heard[i], expected % 32768) << "frame " << i / 2;
        ++expected;
    }
    EXPECT_GT(expected, 50 * 1024);
    // Held: never more than the target, a device buffer and one period ahead.
    EXPECT_LE(most_ahead.load(), 400 + 1024 + kSamplesPerFrame);
}

// A machine held by the ring (no device calls) or by the host's clock (paused) goes on at
// once when its power-off is requested.
TEST(LiveAudio, APowerOffReleasesTheHeldMachine) {
    MachineConfig config;
    Machine machine(config);
    AudioRing ring(44100, 100);
    ring.push(0, numbered(0, 5000).data(), 5000);
    HostClock host;
    host.set_paused(true);
    std::atomic<int> released{0};
    std::thread a([&] { ring.wait_for_room(machine); ++released; });
    std::thread b([&] { host.pace(machine); ++released; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(released.load(), 0) << "held while the device takes nothing and the clock is paused";
    machine.request_power_off();
    ring.wake();
    host.wake();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
}

// Silent play: the host's clock leads, a pause holds the machine without being caught up
// afterwards, and a restart takes the next machine's time as it is.
TEST(LiveAudio, TheHostClockPausesAndRestarts) {
    MachineConfig config;
    Machine machine(config);
    HostClock host;
    using std::chrono::steady_clock;
    host.pace(machine);  // the start: emulated time 0 is now
    const auto start = steady_clock::now();
    machine.advance(60'000'000);
    host.pace(machine);
    EXPECT_GE(steady_clock::now() - start, std::chrono::milliseconds(55));

    host.set_paused(true);
    std::atomic<bool> done{false};
    machine.advance(10'000'000);
    std::thread t([&] { host.pace(machine); done = true; });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(done.load());
    const auto resumed = steady_clock::now();
    host.set_paused(false);
    t.join();
    // Resumed where it stood: the 10 ms still to wait, not less.
    EXPECT_GE(steady_clock::now() - resumed, std::chrono::milliseconds(5));

    host.restart();
    machine.advance(5'000'000'000);  // far ahead: a fresh machine after a seek
    const auto before = steady_clock::now();
    host.pace(machine);
    EXPECT_LT(steady_clock::now() - before, std::chrono::milliseconds(1000));
}

// ---- What the window shows ----------------------------------------------------------------

TEST(LiveFrames, TheFrameShownIsTheOneDueByTheSound) {
    live::FrameQueue frames;
    uint8_t pixels[4] = {};
    uint8_t palette[768] = {};
    for (int n = 1; n <= 12; ++n) {
        pixels[0] = static_cast<uint8_t>(n);
        Frame f;
        f.width = 2;
        f.height = 2;
        f.pixels = pixels;
        f.palette = palette;
        f.number = n;
        frames.put(f);
    }
    FrameCopy out;
    struct Case { int64_t heard; int64_t want; };
    // Frame n is due from half a period before its retrace at sample 630 n; the oldest of
    // the eight kept stands in for older ones; no sound: the newest.
    const Case cases[] = {{10 * 630, 10}, {10 * 630 - 316, 9}, {10 * 630 - 315, 10}, {100, 5}, {-1, 12}, {12 * 630 + 5000, 12}};
    for (const Case& c : cases) {
        frames.clear();
        for (int n = 1; n <= 12; ++n) {
            pixels[0] = static_cast<uint8_t>(n);
            Frame f{VideoMode::Mode13h, 2, 2, pixels, palette, n, 0};
            frames.put(f);
        }
        ASSERT_TRUE(frames.take(c.heard, out)) << c.heard;
        EXPECT_EQ(out.number, c.want) << c.heard;
        EXPECT_EQ(out.pixels[0], c.want);
        EXPECT_FALSE(frames.take(c.heard, out)) << "the same frame again is no news";
    }
}

// The scaler: nearest neighbour to any size, every source pixel a block of the whole or
// next whole size, nothing written outside the destination or the surface.
TEST(LiveScaler, BlowsUpByNearestNeighbourWithinItsBounds) {
    struct Case { int sw, sh; Rect dest; int surface_w, surface_h; };
    const Case cases[] = {
        {320, 200, {0, 0, 1600, 1200}, 1600, 1200}, {320, 200, {0, 0, 1024, 768}, 1024, 768},
        {320, 200, {166, 0, 667, 500}, 1000, 500}, {720, 400, {0, 0, 1152, 864}, 1152, 864},
        {320, 200, {-50, -20, 700, 525}, 600, 480},  // partly outside the surface
        {720, 400, {10, 10, 333, 250}, 400, 300},
    };
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = 0xFF000000u | static_cast<uint32_t>(i);
    live::Scaler scaler;
    for (const Case& c : cases) {
        std::vector<uint8_t> src(static_cast<size_t>(c.sw) * c.sh);
        for (int y = 0; y < c.sh; ++y)
            for (int x = 0; x < c.sw; ++x) src[static_cast<size_t>(y) * c.sw + x] = static_cast<uint8_t>((x + 3 * y) % 256);
        const int pitch = c.surface_w + 8;
        std::vector<uint32_t> dst(static_cast<size_t>(pitch) * c.surface_h, 0xDEADBEEF);
        scaler.scale(src.data(), c.sw, c.sh, palette, dst.data(), c.surface_w, c.surface_h, pitch, c.dest);
        const double kx = static_cast<double>(c.dest.w) / c.sw, ky = static_cast<double>(c.dest.h) / c.sh;
        for (int y = 0; y < c.surface_h; ++y)
            for (int x = 0; x < pitch; ++x) {
                const uint32_t v = dst[static_cast<size_t>(y) * pitch + x];
                const bool inside = x >= c.dest.x && x < c.dest.x + c.dest.w && y >= c.dest.y && y < c.dest.y + c.dest.h &&
                                    x < c.surface_w;
                if (!inside) {
                    ASSERT_EQ(v, 0xDEADBEEF) << c.dest.w << "x" << c.dest.h << " wrote outside at " << x << "," << y;
                    continue;
                }
                // The source pixel under the output pixel's centre.
                const int sx = static_cast<int>((x - c.dest.x + 0.5) / kx), sy = static_cast<int>((y - c.dest.y + 0.5) / ky);
                ASSERT_EQ(v, palette[src[static_cast<size_t>(sy) * c.sw + sx]]) << c.dest.w << "x" << c.dest.h << " at " << x << "," << y;
            }
    }
}

// The overlay draws the same over the picture (surface) as on a layer the renderer lays
// over it.
TEST(LiveCanvas, ALayerComposesAsDrawingOverThePicture) {
    const uint32_t picture = 0xFF2040C0u;
    const uint32_t strokes[][2] = {{0x80FF0000u, 0x4000FF00u}, {0xFFFFFFFFu, 0x20000000u}, {0x10FFFFFFu, 0xC0102030u}};
    for (const auto& s : strokes) {
        uint32_t direct = picture, layer = 0;
        live::Canvas a{&direct, 1, 1, 1, {}, false}, b{&layer, 1, 1, 1, {}, true};
        for (uint32_t c : s) {
            a.blend(0, 0, c);
            b.blend(0, 0, c);
        }
        const uint32_t la = layer >> 24;
        for (int shift = 0; shift < 24; shift += 8) {
            const int over = static_cast<int>((((layer >> shift) & 0xFF) * la + ((picture >> shift) & 0xFF) * (255 - la) + 127) / 255);
            EXPECT_NEAR(over, static_cast<int>((direct >> shift) & 0xFF), 2) << std::hex << s[0] << " " << s[1];
        }
    }
    uint32_t px[4] = {};
    live::Canvas c{px, 2, 2, 2, {}, false};
    c.fill({-5, -5, 6, 6}, 0xFFFFFFFFu);  // clipped: only (0, 0)
    EXPECT_EQ(px[0], 0xFFFFFFFFu);
    EXPECT_EQ(px[1] | px[2] | px[3], 0u);
}

// ---- The window under Xvfb --------------------------------------------------------------

bool have_tool(const char* name) { return run_command(std::string("command -v ") + name + " >/dev/null 2>&1") == 0; }

struct Bounds {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int w() const { return x1 - x0 + 1; }
    int h() const { return y1 - y0 + 1; }
};

// The lit pixels' bounds, in rows above `below` (all rows by default).
Bounds lit_bounds(const Picture& p, int below = 1 << 30) {
    Bounds b;
    for (int y = 0; y < std::min(p.height, below); ++y)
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
            for (const char* stale : {"err", "out", "result", "alive", "geometry", "shot.png", "shot1.png", "shot2.png",
                                      "shot3.png", "table-ready"})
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

// Both ways to the window: the software scaler into the window's surface (what Xvfb's
// software GL gets by itself), and the renderer, asked for through SDL's own variable.
TEST_F(LiveWindow, ShowsThePictureAt4By3WithBarsAndStopsAtEsc) {
    for (const std::string path : {"", "SDL_FRAMEBUFFER_ACCELERATION=1 "}) {
        SCOPED_TRACE(path.empty() ? "surface" : "renderer");
        in_xvfb(path + "SDL_AUDIODRIVER=dummy " + probe_ + " picture >out 2>err & pid=$!\n"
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
}

// Every stop signal (the terminal closed, Ctrl+C, Ctrl+\\, SIGTERM, SIGUSR1/2) ends the
// program at once, with the sound and the window shut down first, and the status of the
// signal.
TEST_F(LiveWindow, SignalsEndTheShowCleanly) {
    for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2}) {
        const std::string name = sigabbrev_np(sig);
        SCOPED_TRACE(name);
        in_xvfb("SDL_AUDIODRIVER=dummy " + probe_ + " picture >out 2>err & pid=$!\n"
                "w=$(wait_window) || exit 1\n"
                "sleep 0.5; t=$(ms); kill -" + name + " $pid; wait $pid; s=$?; echo $s $(( $(ms) - t )) > result\n");
        const auto [status, ms] = result();
        EXPECT_EQ(status, 128 + sig) << log();
        EXPECT_LT(ms, 1000) << "the signal took " << ms << " ms";
        EXPECT_EQ(read_text(dir_ / "err"), "");
    }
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
    EXPECT_EQ(read_text(dir_ / "out"), "THE END\n");
    EXPECT_NE(read_text(dir_ / "err").find("saved zoxmulb-0001.png\n"), std::string::npos) << log();
    Picture shot;
    ASSERT_TRUE(read_png(dir_ / "shot.png", shot));
    // The text's pixels, near the top left of the picture (above the control bar, which
    // shows while the show starts).
    const Bounds b = lit_bounds(shot, live::place_band({128, 128, 1024, 768}).y);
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

// Started past its end, with no table to say where that is, the program is replayed to its
// end and leaves its last screen up, as when it ended by itself.
TEST_F(LiveWindow, StartedPastTheEndItShowsTheLastScreen) {
    in_xvfb("SDL_AUDIODRIVER=dummy " + probe_ + " ends-past >out 2>err & pid=$!\n"
            "w=$(wait_window) || exit 1\n"
            "shot shot.png; xdotool mousemove 640 300 windowfocus $w; sleep 0.2\n"
            "xdotool key F12; sleep 0.5; kill -0 $pid && echo alive > alive\n"
            "xdotool key Return; wait $pid; echo $? 0 > result\n");
    EXPECT_EQ(read_text(dir_ / "alive"), "alive\n") << log();
    EXPECT_EQ(result().first, 5) << log();
    Picture shot;
    ASSERT_TRUE(read_png(dir_ / "zoxmulb-0001.png", shot)) << log();
    EXPECT_EQ(shot.width, 720) << "not the text screen";
    const Bounds t = lit_bounds(shot);
    EXPECT_EQ(t.y0 / 16, 0);
    EXPECT_EQ(t.x1 / 9, 6) << "THE END is not on it";
}

// The show plays before its table of scenes has come: a scene key pressed meanwhile waits
// while the picture goes on moving, and acts once the table is there.
TEST_F(LiveWindow, PlaysBeforeTheTableOfScenesAndItsKeysActOnceItComes) {
    in_xvfb("SDL_AUDIODRIVER=dummy " + probe_ + " scenes >out 2>err & pid=$!\n"
            "w=$(wait_window) || exit 1\n"
            "shot shot1.png; xdotool mousemove 640 300 windowfocus $w; sleep 0.2\n"
            "xdotool key 2; sleep 1; import -window root shot2.png; sleep 0.5; import -window root shot3.png\n"
            "touch table-ready\n"
            // Until the green scene is on screen (at most 30 s: a replay on a loaded machine).
            "for i in $(seq 150); do import -window root shot.png;"
            " [ \"$(convert shot.png -format '%[fx:p{640,512}.g>0.8]' info:)\" = 1 ] && break; sleep 0.2; done\n"
            "kill -0 $pid && echo alive > alive; xdotool key Escape; wait $pid; echo $? 0 > result\n");
    EXPECT_EQ(read_text(dir_ / "alive"), "alive\n") << log();
    EXPECT_EQ(result().first, 0) << log();
    auto centre = [&](const char* name) {
        Picture p;
        if (!read_png(dir_ / name, p) || p.width != 1280) return std::string("no screenshot");
        const uint8_t* c = at(p, 640, 512);
        return std::string(c[0] > 200 && c[1] < 40 ? "red" : c[1] > 200 && c[0] < 40 ? "green" : "other");
    };
    EXPECT_EQ(centre("shot1.png"), "red") << "the show did not start before its table" << log();
    EXPECT_EQ(centre("shot2.png"), "red") << "the key acted without a table";
    EXPECT_EQ(centre("shot3.png"), "red");
    EXPECT_NE(read_bytes(dir_ / "shot2.png"), read_bytes(dir_ / "shot3.png")) << "the picture stood while the key waited";
    EXPECT_EQ(centre("shot.png"), "green") << "the key did nothing once the table came" << log();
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
// emulated milliseconds it was scanned at (a hash shown more than once keeps its first),
// and each scene's start.
struct ShowLog {
    std::vector<int16_t> sound;  // interleaved stereo from sample 0
    std::map<uint64_t, double> hashes;
    std::map<int64_t, uint64_t> by_number;  // each frame's hash
    double end_ms = 0;  // the exit's time
    std::map<std::string, double> scenes;
    std::vector<std::pair<double, std::string>> order;  // the scenes by time

    // The scene playing at `ms`.
    std::string scene_at(double ms) const {
        std::string name;
        for (const auto& [at, n] : order)
            if (at <= ms) name = n;
        return name;
    }
};

const ShowLog& show_log() {
    static const ShowLog log = [] {
        ShowLog out;
        TempDir dir;
        const int status = run_command(std::string(ZOX_BUILD_DIR "/zoxmulb-capture --no-progress --data " ZOX_DATA_DIR
                                                   " --log ") + (dir / "show.jsonl").string() + " --wav " +
                                       (dir / "show.wav").string() + " >/dev/null 2>&1");
        if (status != 0) return out;
        const std::vector<uint8_t> wav = read_bytes(dir / "show.wav");
        if (wav.size() > 44) {  // the capture writes the canonical 44-byte header
            out.sound.resize((wav.size() - 44) / 2);
            std::memcpy(out.sound.data(), wav.data() + 44, out.sound.size() * 2);
        }
        for (const std::string& line : read_lines(dir / "show.jsonl")) {
            const double ms = std::stod(line.substr(6));
            if (line.find("\"event\":\"exit\"") != std::string::npos) out.end_ms = ms;
            if (line.find("\"event\":\"scene\"") != std::string::npos) {
                const size_t n = line.find("\"name\":\"");
                if (n == std::string::npos) continue;
                const std::string name = line.substr(n + 8, line.find('"', n + 8) - (n + 8));
                out.scenes.emplace(name, ms);
                out.order.emplace_back(ms, name);
            }
            if (line.find("\"event\":\"frame\"") == std::string::npos) continue;
            const size_t h = line.find("\"hash\":\"");
            if (h == std::string::npos) continue;
            const uint64_t hash = std::stoull(line.substr(h + 8, 16), nullptr, 16);
            out.hashes.emplace(hash, ms);
            const size_t f = line.find("\"frame\":");
            if (f != std::string::npos) {
                out.by_number[std::stoll(line.substr(f + 8))] = hash;
            }
        }
        return out;
    }();
    return log;
}

class LiveShow : public LiveWindow {
protected:
    void SetUp() override {
        LiveWindow::SetUp();
        if (IsSkipped()) return;
        if (!have_show()) GTEST_SKIP() << "the show or its data is not built";
        ASSERT_FALSE(show_log().hashes.empty()) << "the recording machine gave no log";
        ASSERT_EQ(show_log().scenes.size(), 11u) << "the log has no scenes";
    }

    // Runs zoxmulb with `args` and `script` after its window is up and focused. A replay
    // (the table of scenes, a seek) takes seconds on a loaded machine or under the
    // sanitizers, so the scripts wait for what they need: `lit` until the picture above the
    // control bar shows something (at most 40 s), `shots N` takes N screenshots half a second apart.
    void run(const std::string& env_args, const std::string& script) {
        in_xvfb("lit() { for i in $(seq 200); do import -window root lit.png;"
                " [ \"$(convert lit.png -crop 1024x640+128+128 -format '%[fx:maxima.r+maxima.g+maxima.b>0.2]' info:)\" = 1 ] && return 0;"
                " sleep 0.2; done; }\n"
                "shots() { for i in $(seq $1); do xdotool key F12; sleep 0.5; done; }\n" +
                env_args.substr(0, env_args.find('|')) + " " + bin_ + " " + env_args.substr(env_args.find('|') + 1) +
                " >out 2>>err & pid=$!\n"
                "w=$(wait_window) || exit 1\n"
                "xdotool mousemove 640 300 windowfocus $w; sleep 0.2\n" +
                script +
                "kill -0 $pid && echo alive >> alive; xdotool key Escape; wait $pid; echo $? 0 > result\n");
    }

    // The emulated time (ms) of the uninterrupted show's frame that a screenshot shows.
    std::optional<double> shown_at(const std::string& name) {
        Picture p;
        if (!read_png(dir_ / name, p) || p.width != 320 || p.height != 200) return std::nullopt;
        const auto it = show_log().hashes.find(picture_hash(p));
        if (it == show_log().hashes.end()) return std::nullopt;
        return it->second;
    }

    // The screenshots zoxmulb-0001.png ... in order, each with the scene of the show's frame
    // it holds ("" where it is no frame of the show).
    std::vector<std::string> scenes_shot() {
        std::vector<std::string> out;
        for (int n = 1;; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "zoxmulb-%04d.png", n);
            if (!std::filesystem::exists(dir_ / name)) return out;
            const std::optional<double> at = shown_at(name);
            out.push_back(at ? show_log().scene_at(*at) : "");
        }
    }

    // Once a seek reached `scene`, every later screenshot is of it.
    void expect_reached(const std::string& scene) {
        const std::vector<std::string> shots = scenes_shot();
        const auto first = std::find(shots.begin(), shots.end(), scene);
        ASSERT_NE(first, shots.end()) << "no screenshot of " << scene << ": " << ::testing::PrintToString(shots) << log();
        for (auto it = first; it != shots.end(); ++it) EXPECT_EQ(*it, scene) << ::testing::PrintToString(shots);
    }

    const std::string bin_ = ZOX_BUILD_DIR "/zoxmulb";
};

// A burst of 100 F11 presses: each change of full screen waits for the window manager's
// answer (without one, for SDL's time out), so the presses are taken together; SIGTERM
// right after the burst still ends the program within half a second.
TEST_F(LiveShow, SigtermEndsItAtOnceAfterABurstOfFullScreenPresses) {
    in_xvfb("SDL_AUDIODRIVER=dummy " + bin_ + " --data " ZOX_DATA_DIR " >out 2>err & pid=$!\n"
            "w=$(wait_window) || exit 1\n"
            "sleep 0.5; xdotool mousemove 640 300 windowfocus $w; sleep 0.2\n"
            "xdotool key --delay 12 $(for i in $(seq 100); do printf 'F11 '; done); sleep 0.3\n"
            "kill -0 $pid && echo alive > alive\n"
            "t=$(ms); kill -TERM $pid; wait $pid; s=$?; echo $s $(( $(ms) - t )) > result\n");
    EXPECT_EQ(read_text(dir_ / "alive"), "alive\n") << log();
    const auto [status, ms] = result();
    EXPECT_EQ(status, 128 + SIGTERM) << log();
    EXPECT_LT(ms, 500) << "SIGTERM took " << ms << " ms after the presses";
}

// Started in a folder without the show's files, it finds them beside itself; F12 writes
// the frame on screen, at its native size and without the on-screen display, and says so
// on standard error and on the display.
TEST_F(LiveShow, FromAnEmptyFolderFindsItsDataAndF12WritesTheFrameOnScreen) {
    run("SDL_AUDIODRIVER=dummy|", "lit; xdotool key Tab; sleep 0.3; xdotool key F12; sleep 0.5; import -window root shot.png\n");
    EXPECT_EQ(read_text(dir_ / "alive"), "alive\n") << log();
    EXPECT_EQ(result().first, 0) << log();
    EXPECT_EQ(read_text(dir_ / "err"), "saved zoxmulb-0001.png\n");
    EXPECT_EQ(read_text(dir_ / "out"), "");
    EXPECT_TRUE(shown_at("zoxmulb-0001.png")) << "the screenshot is no frame of the show";
    // The display says so too, in white after the time ("0:07 / 2:59  "), in the 1024x768
    // picture at (128, 128): every pixel of each glyph's cells white, no other one.
    Picture window;
    ASSERT_TRUE(read_png(dir_ / "shot.png", window));
    const live::BandPlace place = live::place_band({128, 128, 1024, 768});
    const live::OsdLayout layout = live::osd_layout(place.width);
    const std::string note = "saved zoxmulb-0001.png";
    int wrong = 0;
    for (size_t i = 0; i < note.size(); ++i)
        for (int r = 0; r < 16; ++r)
            for (int b = 0; b < 8; ++b) {
                const int x = place.x + (layout.text_x + 8 * (13 + static_cast<int>(i)) + b) * place.k;
                const int y = place.y + (layout.text_y + r) * place.k;
                const uint8_t* c = at(window, x, y);
                const bool white = c[0] == 255 && c[1] == 255 && c[2] == 255;
                wrong += white != ((font437[static_cast<unsigned char>(note[i])][r] & (0x80 >> b)) != 0);
            }
    EXPECT_EQ(wrong, 0) << "the display does not say \"" << note << "\"";
    Picture p;
    ASSERT_TRUE(read_png(dir_ / "zoxmulb-0001.png", p));
    EXPECT_GT(lit_bounds(p).w(), 0) << "the screenshot is black";
}

// The host's volume: SDL's disk driver writes what the device would play. Muted it is all
// silence; at --volume 50 (a quarter of the amplitude) it is the full volume's sound, quieter.
TEST_F(LiveShow, MuteAndVolumeSetTheLevelOfTheSound) {
    for (const char* args : {"SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=full.raw|",
                             "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=half.raw|--volume 50",
                             "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=muted.raw|--mute"}) {
        run(args, "lit; sleep 3\n");
        ASSERT_EQ(result().first, 0) << args << log();
    }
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
    // Each run played some seconds of sound.
    for (size_t n : {full_n, half_n, muted_n}) EXPECT_GT(n, 2u * 44100 * 2) << log();
    EXPECT_GT(full, 100) << "no sound at full volume";
    EXPECT_EQ(muted, 0) << "sound while muted";
    EXPECT_NEAR(half / full, 0.25, 0.1);
}

// Key 7 jumps to the seventh scene: what F12 then writes is a frame of the uninterrupted
// show's web cube.
TEST_F(LiveShow, Key7SeeksToTheWebCube) {
    run("SDL_AUDIODRIVER=dummy|", "lit; xdotool key 7; shots 20\n");
    EXPECT_EQ(read_text(dir_ / "alive"), "alive\n") << log();
    EXPECT_EQ(result().first, 0) << log();
    expect_reached("web_cube");
}

// Three presses of → in a row add up, also when they come before the first seek is on
// screen: from the fire cube's start (43 s), 30 s on is the texture-mapped intro (10 s on
// would still be the fire cube, for longer than the screenshots last).
TEST_F(LiveShow, ArrowPressesInARowAddUp) {
    run("SDL_AUDIODRIVER=dummy|--start fire_cube", "lit; xdotool key Right Right Right; shots 16\n");
    EXPECT_EQ(result().first, 0) << log();
    expect_reached("tex_intro");
}

// Space holds the show: two screenshots a second apart are the same picture, the window
// shows the on-screen display; after Space again the picture moves on, from where it was.
TEST_F(LiveShow, PauseHoldsThePictureAndTheClock) {
    run("SDL_AUDIODRIVER=dummy|--start web_cube",
        "lit; xdotool key space; sleep 0.5; xdotool key F12; sleep 1; xdotool key F12\n"
        "import -window root shot1.png; sleep 2\n"
        "xdotool key space; sleep 0.7; xdotool key F12; sleep 0.3\n");
    EXPECT_EQ(read_text(dir_ / "alive"), "alive\n") << log();
    EXPECT_EQ(result().first, 0) << log();
    EXPECT_EQ(read_text(dir_ / "err"), "saved zoxmulb-0001.png\nsaved zoxmulb-0002.png\nsaved zoxmulb-0003.png\n");
    const std::optional<double> held = shown_at("zoxmulb-0001.png"), again = shown_at("zoxmulb-0002.png"),
                                after = shown_at("zoxmulb-0003.png");
    ASSERT_TRUE(held && again && after) << "a screenshot is no frame of the show";
    EXPECT_EQ(read_bytes(dir_ / "zoxmulb-0001.png"), read_bytes(dir_ / "zoxmulb-0002.png"));
    EXPECT_EQ(show_log().scene_at(*held), "web_cube");
    // It moves again, by the 0.7 s since Space and not by the 3 s it was held.
    EXPECT_GT(*after, *held);
    EXPECT_LT(*after - *held, 2500);
    // While paused, the on-screen display is up: its ticks' orange is in the window.
    Picture shot;
    ASSERT_TRUE(read_png(dir_ / "shot1.png", shot));
    bool tick = false;
    for (size_t i = 0; i + 2 < shot.rgb.size() && !tick; i += 3)
        tick = shot.rgb[i] == 0xFF && shot.rgb[i + 1] == 0x90 && shot.rgb[i + 2] == 0x20;
    EXPECT_TRUE(tick) << "no on-screen display while paused";
}

// Started on the credits, the show is over at once: the viewer's keys (F12, Tab) leave the
// credits up, and PgUp goes back into the show, the end scroller, with its sound.
TEST_F(LiveShow, FromTheCreditsPgUpGoesBackIntoTheShow) {
    run("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=sound.raw|--start credits",
        "lit; sleep 0.5; xdotool key F12 Tab; sleep 0.5; kill -0 $pid && echo alive > alive\n"
        "xdotool key Prior; shots 12\n");
    EXPECT_EQ(read_text(dir_ / "alive"), "alive\nalive\n") << log();
    EXPECT_EQ(result().first, 0) << log();
    Picture credits;
    ASSERT_TRUE(read_png(dir_ / "zoxmulb-0001.png", credits)) << log();
    EXPECT_EQ(credits.width, 720) << "the credits are the text screen";
    expect_reached("end_scroll");
    // The credits are quiet (the scroller turned the music down to 1); back in the show the
    // scroller's music plays: some half second of what was written is loud.
    const std::vector<uint8_t> raw = read_bytes(dir_ / "sound.raw");
    std::vector<int16_t> heard(raw.size() / 2);
    std::memcpy(heard.data(), raw.data(), heard.size() * 2);
    double loudest = 0;
    for (size_t at = 0; at + 44100 <= heard.size(); at += 44100) {
        double sum = 0;
        for (size_t i = at; i < at + 44100; ++i) sum += static_cast<double>(heard[i]) * heard[i];
        loudest = std::max(loudest, std::sqrt(sum / 44100));
    }
    EXPECT_GT(loudest, 100) << "no sound after going back into the show";
}

// --start 1:40: the sound the device plays is, sample for sample, the uninterrupted show's
// from the first retrace at 100 s on (SDL's disk driver writes what the device plays).
TEST_F(LiveShow, StartedLaterItPlaysTheShowsOwnSamplesFromThere) {
    run("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=sound.raw|--start 1:40", "lit; sleep 1.5\n");
    ASSERT_EQ(result().first, 0) << log();
    const std::vector<uint8_t> raw = read_bytes(dir_ / "sound.raw");
    std::vector<int16_t> heard(raw.size() / 2);
    std::memcpy(heard.data(), raw.data(), heard.size() * 2);
    // Silence until the first sample came; from there the show's sound.
    size_t z = 0;
    while (z < heard.size() && heard[z] == 0) ++z;
    const size_t n = 2 * 44100 / 4;  // a quarter of a second
    ASSERT_GE(heard.size(), z + n) << "less than a quarter of a second of sound";
    const std::vector<int16_t>& show = show_log().sound;
    const size_t from = static_cast<size_t>(first_period_from(100'000'000'000LL)) * kSamplesPerFrame * 2;
    ASSERT_GT(show.size(), from + 44100 * 2);
    // The show's first non-zero sample at or after `from` is where the heard sound begins.
    size_t p = from;
    while (p < show.size() && show[p] == 0) ++p;
    p -= p % 2;
    EXPECT_LT(p - from, 2u * kSamplesPerFrame) << "the show is silent where it started";
    const size_t zf = z - z % 2;
    ASSERT_LE(p + n, show.size());
    EXPECT_TRUE(std::equal(heard.begin() + zf, heard.begin() + zf + n, show.begin() + p))
        << "the heard sound is not the show's from " << p / 2 << " on";
}

// The live sound is the recording machine's, sample for sample: 24 s of the show played
// through SDL's disk driver (a device with its own clock that writes what it would play)
// hold every 50 ms piece of zoxmulb-capture's sound, in order, at one and the same offset:
// no gap, no skip, no sample dropped or repeated. SIGTERM then ends the program cleanly.
TEST_F(LiveShow, TheLiveSoundIsTheRecordingMachinesSampleForSample) {
    const std::string capture = ZOX_BUILD_DIR "/zoxmulb-capture";
    ASSERT_EQ(run_command(capture + " --data " ZOX_DATA_DIR " --no-progress --wav " + (dir_ / "ref.wav").string() +
                          " >/dev/null 2>&1"),
              0);
    in_xvfb("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=live.raw " + bin_ + " >out 2>err & pid=$!\n"
            "w=$(wait_window) || exit 1\n"
            "sleep 24; kill -TERM $pid; wait $pid; echo $? 0 > result\n");
    EXPECT_EQ(result().first, 128 + SIGTERM) << log();

    auto samples = [](const std::vector<uint8_t>& bytes, size_t from) {
        std::vector<int16_t> v((bytes.size() - std::min(from, bytes.size())) / 2);
        if (!v.empty()) std::memcpy(v.data(), bytes.data() + from, v.size() * 2);
        return v;
    };
    const std::vector<uint8_t> wav = read_bytes(dir_ / "ref.wav");
    size_t data = 12;  // the "data" chunk of the WAV file
    while (data + 8 <= wav.size() && std::memcmp(&wav[data], "data", 4) != 0) {
        uint32_t n = 0;
        std::memcpy(&n, &wav[data + 4], 4);
        data += 8 + n;
    }
    ASSERT_LE(data + 8, wav.size()) << "no data chunk in the recording machine's WAV";
    const std::vector<int16_t> ref = samples(wav, data + 8), live = samples(read_bytes(dir_ / "live.raw"), 0);
    ASSERT_GT(live.size(), 2u * 44100 * 21) << log();

    // Where the first piece with sound lies in the live recording: the offset of them all.
    constexpr size_t kPiece = 2 * 2205;  // 50 ms, stereo
    size_t first = 0;
    while (first + kPiece <= ref.size() && std::count(ref.begin() + first, ref.begin() + first + kPiece, 0) > static_cast<std::ptrdiff_t>(kPiece / 2))
        first += kPiece;
    ASSERT_LT(first + kPiece, ref.size());
    const auto found = std::search(live.begin(), live.end(), ref.begin() + first, ref.begin() + first + kPiece);
    ASSERT_NE(found, live.end()) << "the live sound does not hold the show's first sounding piece";
    const size_t at = static_cast<size_t>(found - live.begin());
    ASSERT_GE(at, first);
    const size_t offset = at - first;
    // Every piece from the start of the show to the last one the live run played in full.
    size_t pieces = 0;
    for (size_t p = 0; offset + p + kPiece <= live.size() && p + kPiece <= ref.size(); p += kPiece, ++pieces) {
        ASSERT_TRUE(std::equal(ref.begin() + p, ref.begin() + p + kPiece, live.begin() + offset + p))
            << "a break in the live sound in the piece at " << p / 2 / 44100.0 << " s of the show";
    }
    EXPECT_GE(pieces, 20u * 20) << "less than 20 s of the show were heard";
}

// ---- The control bar ----------------------------------------------------------------------

// The bar's timeline in a screenshot of the 1024x768 window at (128, 128): its track's
// opaque grey and white fill most of its row where the bar shows, none where it does not.
bool bar_shown(const Picture& shot) {
    const live::BandPlace place = live::place_band({128, 128, 1024, 768});
    const int y = live::timeline_row(place), x0 = live::timeline_column(place, 0), x1 = live::timeline_column(place, 1);
    int track = 0;
    for (int x = x0; x < x1; ++x) {
        const uint8_t* c = at(shot, x, y);
        track += (c[0] == 0x50 && c[1] == 0x50 && c[2] == 0x50) || (c[0] == 0xE0 && c[1] == 0xE0 && c[2] == 0xE0);
    }
    return track > (x1 - x0) * 8 / 10;
}

// Where to click on the timeline of the 1024x768 window (in its own coordinates) for `ms`
// of the show, and the frame that the click's time starts at. (The log's length is
// rounded to the microsecond: a column whose time could fall either side of a retrace
// is passed over.)
struct TimelineClick {
    int x = 0, y = 0;
    int64_t ns = 0, frame = 0;
};
TimelineClick timeline_click(double ms) {
    const live::BandPlace place = live::place_band({0, 0, 1024, 768});
    const int64_t length = static_cast<int64_t>(show_log().end_ms * 1e6);
    TimelineClick c;
    c.y = live::timeline_row(place);
    for (c.x = live::timeline_column(place, ms * 1e6 / length);; ++c.x) {
        const int64_t lo = live::timeline_time(place, c.x, length - 1000), hi = live::timeline_time(place, c.x, length + 1000);
        if (first_period_from(lo) == first_period_from(hi)) break;
    }
    c.ns = live::timeline_time(place, c.x, length);
    c.frame = first_period_from(c.ns);
    return c;
}

// A click on the timeline puts the show at the time under the pointer: paused, the picture
// is the uninterrupted show's frame at that time (the first retrace at or after it); played
// on, the scene goes on from there.
TEST_F(LiveShow, AClickOnTheTimelineLandsAtItsTime) {
    const TimelineClick c = timeline_click(show_log().scenes.at("web_cube") + 4000.0);
    run("SDL_AUDIODRIVER=dummy|--start 1:00",
        "lit; xdotool key space; sleep 0.5\n"
        "xdotool mousemove --window $w " + std::to_string(c.x) + " " + std::to_string(c.y) + " click 1; sleep 2.5\n"
        "xdotool key F12; sleep 0.3; xdotool key space; shots 4\n");
    EXPECT_EQ(result().first, 0) << log();
    Picture p;
    ASSERT_TRUE(read_png(dir_ / "zoxmulb-0001.png", p)) << log();
    EXPECT_EQ(picture_hash(p), show_log().by_number.at(c.frame))
        << "the click at " << c.ns / 1e9 << " s does not show frame " << c.frame << log();
    expect_reached("web_cube");
}

// The bar shows while the show starts (its first seconds are dark) and when the pointer
// moves, and hides after 3 s of stillness while the show plays.
TEST_F(LiveShow, TheBarHidesAfterThreeStillSecondsAndComesBackWithThePointer) {
    run("SDL_AUDIODRIVER=dummy|",
        "sleep 2; import -window root shot1.png\n"  // the dark start
        "lit; sleep 4; xdotool mousemove 600 320; sleep 1; import -window root shot2.png\n"
        "sleep 3.5; import -window root shot3.png\n"
        "xdotool mousemove 620 340; sleep 0.5; import -window root shot.png\n");
    EXPECT_EQ(result().first, 0) << log();
    Picture start, moved, still, again;
    ASSERT_TRUE(read_png(dir_ / "shot1.png", start) && read_png(dir_ / "shot2.png", moved) &&
                read_png(dir_ / "shot3.png", still) && read_png(dir_ / "shot.png", again)) << log();
    EXPECT_TRUE(bar_shown(start)) << "no bar while the show starts";
    EXPECT_TRUE(bar_shown(moved)) << "no bar after the pointer moved";
    EXPECT_FALSE(bar_shown(still)) << "the bar stays after 3.5 s of stillness";
    EXPECT_TRUE(bar_shown(again)) << "the bar does not come back with the pointer";
}

// While paused, '.' and ',' step one retrace on and back, exactly: each picture is the
// uninterrupted show's frame there, also for presses that come before the last step is on
// screen.
TEST_F(LiveShow, FrameStepsWhilePausedAreExact) {
    const TimelineClick c = timeline_click(show_log().scenes.at("web_cube") + 4000.0);
    run("SDL_AUDIODRIVER=dummy|--start web_cube",
        "lit; xdotool key space; sleep 0.3\n"
        "xdotool mousemove --window $w " + std::to_string(c.x) + " " + std::to_string(c.y) + " click 1; sleep 1.5\n"
        "xdotool mousemove 640 300; xdotool key F12\n"
        "xdotool key period; sleep 1.5; xdotool key F12\n"
        "xdotool key period period; sleep 1.5; xdotool key F12\n"
        "xdotool key comma; sleep 1.5; xdotool key F12; sleep 0.3\n");
    EXPECT_EQ(result().first, 0) << log();
    const int64_t n0 = c.frame;
    const int64_t want[] = {n0, n0 + 1, n0 + 3, n0 + 2};
    for (int i = 0; i < 4; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "zoxmulb-%04d.png", i + 1);
        Picture p;
        ASSERT_TRUE(read_png(dir_ / name, p)) << name << log();
        EXPECT_EQ(picture_hash(p), show_log().by_number.at(want[i])) << name << " is not frame " << want[i];
    }
    // The steps are seen: the frames differ from one another.
    EXPECT_NE(show_log().by_number.at(n0 + 1), show_log().by_number.at(n0 + 3));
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
