// The machine: its clock, the retrace, pacing, the run's outcome.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "platform/dos.h"
#include "platform/dos_testing.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "support/machine_fixture.h"

using zox::current_machine;
using zox::frame_start_ns;
using zox::testing::run_offline;

namespace {

// A small program that animates: a moving bar, waiting for the retrace between frames.
void bars() {
    bios_set_mode(0x13);
    for (int f = 0; f < 30; ++f) {
        while (inportb(0x3DA) & 8) {
        }
        while (!(inportb(0x3DA) & 8)) {
        }
        fill_a000(static_cast<uint16_t>(f * 320 * 5), static_cast<uint8_t>(f + 32), 320 * 5);
    }
}

}  // namespace

TEST(Clock, EveryTouchCostsItsProfileTime) {
    run_offline([] {
        auto& m = current_machine();
        const auto& c = m.config().costs;
        struct Step { const char* what; void (*touch)(); int64_t cost; } steps[] = {
            {"port write", [] { outportb(0x3C8, 0); }, c.port_ns},
            {"port read", [] { (void)inportb(0x3C9); }, c.port_ns},
            {"video byte", [] { poke_a000(5, 1); }, c.video_byte_ns},
            {"video read", [] { (void)peek_a000(5); }, c.video_byte_ns},
            {"frame copy", [] { fill_a000(0, 1, 64000); }, 64000 * c.video_byte_ns},
            {"mode set", [] { bios_set_mode(0x13); }, c.mode_set_ns},
        };
        for (const auto& s : steps) {
            const int64_t t = m.now_ns();
            s.touch();
            EXPECT_EQ(m.now_ns() - t, s.cost) << s.what;
        }
    });
}

TEST(Clock, ScansOneFramePerRetraceAndDeliversTheirSound) {
    auto o = run_offline([] { current_machine().advance(frame_start_ns(100) + 1); });
    // 100 retraces while the program ran, and one more that shows the screen it left.
    ASSERT_EQ(o.rec.frames.size(), 101u);
    for (size_t i = 0; i < o.rec.frames.size(); ++i) {
        EXPECT_EQ(o.rec.frames[i].number, static_cast<int64_t>(i + 1));
        EXPECT_EQ(o.rec.frames[i].time_ns, frame_start_ns(static_cast<int64_t>(i + 1)));
    }
    EXPECT_EQ(o.rec.audio.size(), 101u * 630 * 2);
    EXPECT_EQ(o.result.frames, 101);
    EXPECT_EQ(o.result.end_ns, frame_start_ns(101));
}

TEST(Clock, FoldedIdlePollsChangeNothingButTheWork) {
    zox::MachineConfig plain;
    plain.fold_idle_polls = false;
    auto a = run_offline(bars, plain);
    auto b = run_offline(bars);
    EXPECT_EQ(a.result.end_ns, b.result.end_ns);
    ASSERT_EQ(a.rec.frames.size(), b.rec.frames.size());
    for (size_t i = 0; i < a.rec.frames.size(); ++i) EXPECT_EQ(a.rec.frames[i].hash, b.rec.frames[i].hash) << i;
}

namespace {

int64_t g_watched_writes = 0, g_watched_reads = 0;
void count_video_byte(bool write) { ++(write ? g_watched_writes : g_watched_reads); }

// Single-byte reads and writes, in mode 13h and in the unchained mode, over many retraces:
// a melt that reads four neighbours and writes their sum, and each plane written by its mask.
void byte_work() {
    bios_set_mode(0x13);
    for (uint32_t o = 0; o < 64000; ++o) poke_a000(static_cast<uint16_t>(o), static_cast<uint8_t>(o * 7 + (o >> 9)));
    for (int pass = 0; pass < 3; ++pass)
        for (uint32_t o = 321; o < 63679; ++o) {
            const int s = peek_a000(static_cast<uint16_t>(o + 1)) + peek_a000(static_cast<uint16_t>(o - 1)) +
                          peek_a000(static_cast<uint16_t>(o + 320)) + peek_a000(static_cast<uint16_t>(o - 320));
            poke_a000(static_cast<uint16_t>(o), static_cast<uint8_t>(s >> 2));
        }
    outport(0x3C4, 0x0604);  // chain-4 off
    for (int p = 0; p < 4; ++p) {
        outport(0x3C4, static_cast<uint16_t>(((1 << p) << 8) | 0x02));
        outport(0x3CE, static_cast<uint16_t>((p << 8) | 0x04));
        for (uint32_t o = 0; o < 16000; ++o)
            poke_a000(static_cast<uint16_t>(o), static_cast<uint8_t>(peek_a000(static_cast<uint16_t>(o)) + p));
    }
}

}  // namespace

// The inline path of poke_a000 and peek_a000 against the out-of-line one, which charges
// every byte through Machine::advance (a test watch sends every access there): the same
// frames at the same times, the same end, also when the time limit falls amid the bytes.
TEST(Clock, SingleVideoBytesTimeAndShowTheSameInlineAndOutOfLine) {
    constexpr int64_t kAccesses = 64000 + 3 * (63679 - 321) * 5 + 4 * 16000 * 2;
    for (const int64_t limit : {int64_t{0}, frame_start_ns(5) + 12'345, frame_start_ns(12)}) {
        zox::MachineConfig config;
        if (limit) config.max_ns = limit;
        g_watched_writes = g_watched_reads = 0;
        zox::dos_testing::watch_video_bytes(count_video_byte);
        const auto out_of_line = run_offline(byte_work, config);
        zox::dos_testing::watch_video_bytes(nullptr);
        const int64_t watched = g_watched_writes + g_watched_reads;
        const auto in_line = run_offline(byte_work, config);

        EXPECT_EQ(in_line.result.end_ns, out_of_line.result.end_ns) << limit;
        EXPECT_EQ(in_line.result.timed_out, limit != 0) << limit;
        EXPECT_EQ(out_of_line.result.timed_out, limit != 0) << limit;
        ASSERT_EQ(in_line.rec.frames.size(), out_of_line.rec.frames.size()) << limit;
        for (size_t i = 0; i < in_line.rec.frames.size(); ++i) {
            EXPECT_EQ(in_line.rec.frames[i].time_ns, out_of_line.rec.frames[i].time_ns) << limit << " " << i;
            EXPECT_EQ(in_line.rec.frames[i].hash, out_of_line.rec.frames[i].hash) << limit << " " << i;
        }
        if (!limit) {
            EXPECT_EQ(watched, kAccesses);
            // Every byte charged once: the mode set, the port writes and the bytes, and the
            // closing retrace.
            const int64_t busy = zox::CostProfile{}.mode_set_ns + 9 * 2 * zox::CostProfile{}.port_ns +
                                 kAccesses * zox::CostProfile{}.video_byte_ns;
            EXPECT_EQ(in_line.result.end_ns, frame_start_ns(zox::first_period_from(busy + 1)));
        } else {
            EXPECT_LT(watched, kAccesses);
        }
    }
}

namespace {

int64_t g_runs_granted = 0, g_runs_refused = 0;

// Rows of a melt, each row's reads and writes asked for as one run: straight in the screen
// when the run is granted, byte by byte when it is not. Then one run in the unchained mode.
void run_work() {
    bios_set_mode(0x13);
    for (uint32_t o = 0; o < 64000; ++o) poke_a000(static_cast<uint16_t>(o), static_cast<uint8_t>(o * 13 + (o >> 8)));
    for (int pass = 0; pass < 4; ++pass)
        for (uint32_t y = 1; y < 199; ++y) {
            uint8_t* const screen = a000_run(318 * 5);
            ++(screen ? g_runs_granted : g_runs_refused);
            auto get = [&](uint32_t o) { return screen ? screen[o] : peek_a000(static_cast<uint16_t>(o)); };
            for (uint32_t o = y * 320 + 1; o < y * 320 + 319; ++o) {
                const int s = get(o + 1) + get(o - 1) + get(o + 320) + get(o - 320);
                if (screen)
                    screen[o] = static_cast<uint8_t>(s >> 2);
                else
                    poke_a000(static_cast<uint16_t>(o), static_cast<uint8_t>(s >> 2));
            }
        }
    outport(0x3C4, 0x0604);  // chain-4 off: no run, and nothing charged for asking
    const int64_t t = current_machine().now_ns();
    EXPECT_EQ(a000_run(1), nullptr);
    EXPECT_EQ(current_machine().now_ns(), t);
}

}  // namespace

// Runs of single video bytes against the same bytes one by one (under a test watch no run
// is granted): the same frames at the same times and the same end, also when the time
// limit falls amid the runs.
TEST(Clock, RunsOfVideoBytesTimeAndShowAsTheirBytesOneByOne) {
    constexpr int64_t kAccesses = 64000 + 4 * 198 * 318 * 5;
    for (const int64_t limit : {int64_t{0}, frame_start_ns(7) + 54'321, frame_start_ns(15) - 100}) {
        zox::MachineConfig config;
        if (limit) config.max_ns = limit;
        g_watched_writes = g_watched_reads = 0;
        zox::dos_testing::watch_video_bytes(count_video_byte);
        const auto one_by_one = run_offline(run_work, config);
        zox::dos_testing::watch_video_bytes(nullptr);
        g_runs_granted = g_runs_refused = 0;
        const auto in_runs = run_offline(run_work, config);

        EXPECT_EQ(in_runs.result.end_ns, one_by_one.result.end_ns) << limit;
        EXPECT_EQ(in_runs.result.timed_out, limit != 0) << limit;
        ASSERT_EQ(in_runs.rec.frames.size(), one_by_one.rec.frames.size()) << limit;
        for (size_t i = 0; i < in_runs.rec.frames.size(); ++i) {
            EXPECT_EQ(in_runs.rec.frames[i].time_ns, one_by_one.rec.frames[i].time_ns) << limit << " " << i;
            EXPECT_EQ(in_runs.rec.frames[i].hash, one_by_one.rec.frames[i].hash) << limit << " " << i;
        }
        EXPECT_GT(g_runs_granted, 0) << limit;
        EXPECT_GT(g_runs_refused, 0) << limit;
        if (!limit) {
            EXPECT_EQ(g_watched_writes + g_watched_reads, kAccesses);
            const zox::CostProfile c;
            const int64_t busy = c.mode_set_ns + 2 * c.port_ns + kAccesses * c.video_byte_ns;
            EXPECT_EQ(in_runs.result.end_ns, frame_start_ns(zox::first_period_from(busy + 1)));
        }
    }
}

// A listener that looks at the picture of every third frame only gets the others without
// one, and everything else about every frame as a listener that looks at all of them.
TEST(Clock, FramesWithoutAPictureAreTheSameFramesLessThePicture) {
    struct Sampler : zox::testing::Recorder {
        int without = 0;
        bool wants_picture(int64_t number, int64_t) const override { return number % 3 == 0; }
        void on_frame(const zox::Machine& m, const zox::Frame& f) override {
            if (f.number % 3 == 0) return Recorder::on_frame(m, f);
            EXPECT_EQ(f.pixels, nullptr);
            EXPECT_EQ(f.palette, nullptr);
            without += f.pixels == nullptr && f.palette == nullptr;
            frames.push_back({f.number, f.time_ns, f.mode, f.width, f.height, 0, {}, {}});
        }
    };
    auto program = [] {
        bars();  // mode 13h
        outport(0x3C4, 0x0604);  // unchained
        fill_a000(0, 7, 16000);
        current_machine().advance(frame_start_ns(5));
        bios_set_mode(0x03);
        dos_write(dos_stdout, "text");
        current_machine().advance(frame_start_ns(5));
    };
    const auto all = run_offline(program);
    Sampler sampler;
    zox::MachineConfig config;
    config.listener = &sampler;
    zox::run_program(config, program);

    ASSERT_EQ(sampler.frames.size(), all.rec.frames.size());
    std::set<zox::VideoMode> modes;
    for (size_t i = 0; i < all.rec.frames.size(); ++i) {
        const auto& a = all.rec.frames[i];
        const auto& b = sampler.frames[i];
        modes.insert(a.mode);
        EXPECT_EQ(b.number, a.number);
        EXPECT_EQ(b.time_ns, a.time_ns) << i;
        EXPECT_EQ(b.mode, a.mode) << i;
        EXPECT_EQ(b.width, a.width) << i;
        EXPECT_EQ(b.height, a.height) << i;
        if (a.number % 3 == 0) {
            EXPECT_EQ(b.hash, a.hash) << i;
        }
    }
    EXPECT_EQ(modes.size(), 3u);
    EXPECT_EQ(sampler.without, static_cast<int>(all.rec.frames.size() - all.rec.frames.size() / 3));
}

TEST(Run, ExitStatusAbortAndReturn) {
    auto ret = run_offline([] {});
    EXPECT_EQ(ret.result.status, 0);
    auto ex = run_offline([] {
        dos_exit(7);
    });
    EXPECT_EQ(ex.result.status, 7);
    auto ab = run_offline([] { dos_abort(); });
    EXPECT_EQ(ab.result.status, 3);
    EXPECT_EQ(ab.rec.err, "Abnormal program termination\n");
}

TEST(Run, StopsAProgramThatRunsPastItsLimit) {
    zox::MachineConfig config;
    config.max_ns = 2'000'000'000;
    auto o = run_offline(
        [] {
            for (;;) (void)inportb(0x3DA);
        },
        config);
    EXPECT_TRUE(o.result.timed_out);
    EXPECT_NE(o.result.status, 0);
    EXPECT_GE(o.result.end_ns, config.max_ns);
    EXPECT_EQ(o.rec.frames.size(), 140u) << "a stopped program gets no closing frame";
}

TEST(Run, PowerOffFromAnotherThreadEndsARun) {
    zox::MachineConfig config;
    config.pacing = zox::Pacing::Live;
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        zox::request_power_off();
    });
    const auto start = std::chrono::steady_clock::now();
    const auto r = zox::run_program(config, [] {
        for (;;) (void)inportb(0x3DA);
    });
    stopper.join();
    EXPECT_TRUE(r.powered_off);
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(Pacing, LiveFollowsTheHostClockAndShowsTheSameFrames) {
    auto offline = run_offline(bars);
    zox::testing::Recorder rec;
    zox::MachineConfig config;
    config.pacing = zox::Pacing::Live;
    config.listener = &rec;
    const auto start = std::chrono::steady_clock::now();
    const auto r = zox::run_program(config, bars);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.end_ns, offline.result.end_ns);
    ASSERT_EQ(rec.frames.size(), offline.rec.frames.size());
    for (size_t i = 0; i < rec.frames.size(); ++i) EXPECT_EQ(rec.frames[i].hash, offline.rec.frames[i].hash) << i;
    // Thirty frames at 70 Hz: live cannot be done before the emulated time has passed.
    EXPECT_GE(took, std::chrono::nanoseconds(offline.rec.frames.back().time_ns));
}

TEST(Files, OpenRelativeToCurrentDirectoryWhateverTheCase) {
    const auto dir = std::filesystem::temp_directory_path() / ("zox_files_test_" + std::to_string(zox::host::process_id()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream(dir / "pic.zox", std::ios::binary) << std::string("\x01\xFF", 2);
    }
    zox::MachineConfig config;
    config.current_dir = dir;
    auto o = run_offline(
        [] {
            DosFile* f = dos_fopen("PIC.ZOX");
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(dos_fgetc(f), 1);
            EXPECT_EQ(dos_fgetc(f), 255);
            EXPECT_EQ(dos_fgetc(f), -1);
            EXPECT_EQ(dos_fgetc(f), -1);
            dos_fclose(f);
            EXPECT_EQ(dos_fopen("MISSING.ZOX"), nullptr);
            EXPECT_EQ(dos_fgetc(nullptr), -1);
            dos_fclose(nullptr);
        },
        config);
    EXPECT_EQ(o.rec.opened, (std::vector<std::string>{"PIC.ZOX", "MISSING.ZOX"}));
    std::filesystem::remove_all(dir);
}

#ifndef _WIN32  // FIFOs and /dev: POSIX hosts only (host_test.cpp covers the rest)
// Only regular files open, and looking at anything else never waits: a FIFO with no writer
// (whatever case its name has), a folder, a device behind a link.
TEST(Files, OnlyRegularFilesOpenAndNothingBlocks) {
    const auto dir = std::filesystem::temp_directory_path() / ("zox_files_kinds_" + std::to_string(zox::host::process_id()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "FOLDER.ZOX");
    ASSERT_EQ(::mkfifo((dir / "PIPE.ZOX").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe2.zox").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "ZERO.ZOX");
    std::vector<uint8_t> bytes(100'000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    std::ofstream(dir / "data.zox", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 100'000);
    zox::MachineConfig config;
    config.current_dir = dir;
    auto o = run_offline(
        [&] {
            for (const char* name : {"PIPE.ZOX", "pipe.zox", "PIPE2.ZOX", "FOLDER.ZOX", "ZERO.ZOX"})
                EXPECT_EQ(dos_fopen(name), nullptr) << name;
            // Bytes one by one and in blocks read the same file, across the reader's buffer.
            DosFile* f = dos_fopen("DATA.ZOX");
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(dos_filelength(f), 100'000u);
            std::vector<uint8_t> got(3);
            for (auto& b : got) b = static_cast<uint8_t>(dos_fgetc(f));
            got.resize(100'000);
            EXPECT_EQ(dos_fread(f, got.data() + 3, 99'990), 99'990u);
            EXPECT_EQ(dos_fread(f, got.data() + 99'993, 100), 7u) << "short at the end";
            EXPECT_EQ(got, bytes);
            EXPECT_EQ(dos_fgetc(f), -1);
            EXPECT_EQ(dos_fread(f, got.data(), 1), 0u);
            dos_fclose(f);
        },
        config);
    EXPECT_EQ(o.result.status, 0);
    EXPECT_FALSE(o.result.timed_out);
    std::filesystem::remove_all(dir);
}
#endif
