// What the recording machine leaves behind when it does not end as planned: killed at any
// moment, its files cut off by a full disk or a file size limit, its standard output gone,
// and two outputs that are one file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "capture_streams.h"
#include "frontends/capture/options.h"
#include "frontends/capture/run.h"
#include "frontends/common/exit_status.h"
#include "platform/machine.h"
#include "programs.h"
#include "test_files.h"

namespace zox::frontends_testing {
namespace {

namespace fs = std::filesystem;
using capture::CaptureOptions;

const std::string kCapture = ZOX_BUILD_DIR "/zoxmulb-capture";

bool have_show() { return fs::exists(kCapture) && fs::exists(ZOX_DATA_DIR "/MULBA009.ZOX"); }

// The capture started on the show with `args`; its standard output and error go to the
// files given (or /dev/null), each file it writes at most `file_limit` bytes when above 0.
pid_t start_capture(const std::vector<std::string>& args, const std::string& out, const std::string& err,
                    rlim_t file_limit = 0, int out_fd = -1) {
    std::vector<std::string> all = {kCapture, "--no-progress", "--data", ZOX_DATA_DIR};
    all.insert(all.end(), args.begin(), args.end());
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (out_fd >= 0) dup2(out_fd, STDOUT_FILENO);
    else std::freopen(out.empty() ? "/dev/null" : out.c_str(), "w", stdout);
    std::freopen(err.empty() ? "/dev/null" : err.c_str(), "w", stderr);
    if (file_limit > 0) {
        const rlimit limit{file_limit, file_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Waits for the child; its exit status, or 1000 + the signal that ended it.
int wait_for(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

uintmax_t size_of(const fs::path& path) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The WAV's header never claims more than the file holds, and what it claims is whole
// sample frames. Returns the sample frames it claims.
int64_t check_wav(const fs::path& path) {
    const std::vector<uint8_t> bytes = read_bytes(path);
    if (bytes.size() < 44) {
        ADD_FAILURE() << path << " has no whole header: " << bytes.size() << " bytes";
        return 0;
    }
    const uint32_t data = le32(bytes, 40);
    EXPECT_EQ(le32(bytes, 4), data + 36);
    EXPECT_EQ(data % 4, 0u);
    EXPECT_LE(data, bytes.size() - 44) << "the header claims more sound than the file holds";
    // It lags behind at most the one write it was being brought up to.
    EXPECT_LE(bytes.size() - 44 - data, static_cast<size_t>(kSamplesPerFrame) * 4) << path;
    return data / 4;
}

// Every line of the log is whole. Returns the lines.
std::vector<std::string> check_log(const fs::path& path) {
    const std::string text = read_text(path);
    if (!text.empty()) {
        EXPECT_EQ(text.back(), '\n') << "the log ends in the middle of a line";
    }
    const std::regex line(R"(\{"ms":[0-9]+\.[0-9]{3},"frame":[0-9]+,"pos":(null|[0-9]+),"row":(null|[0-9]+),"event":"[a-z]+".*\})");
    std::vector<std::string> lines = read_lines(path);
    for (const std::string& l : lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
    return lines;
}

// The frames folder holds whole PNGs numbered 1, 1 + every, 1 + 2 * every, ... without a
// hole, and no other frame file. Returns how many.
int check_frames(const fs::path& dir, int every) {
    std::set<int64_t> numbers;
    if (!fs::exists(dir)) return 0;
    const std::regex name("frame-([0-9]{6})\\.png");
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string file = e.path().filename().string();
        std::smatch m;
        if (!std::regex_match(file, m, name)) {
            EXPECT_TRUE(file.size() > 5 && file.substr(file.size() - 5) == ".part") << "unexpected " << file;
            continue;
        }
        numbers.insert(std::stoll(m[1]));
        Picture pic;
        EXPECT_TRUE(read_png(e.path(), pic)) << file << " is not a whole PNG";
    }
    int64_t expected = 1;
    for (const int64_t n : numbers) {
        EXPECT_EQ(n, expected) << "a hole in the frames";
        expected = n + every;
    }
    return static_cast<int>(numbers.size());
}

enum class Ending {
    Finished,  // the file was finished: FFmpeg reads it without a word
    Cut,       // cut back to whole parts after a failed write: a .mkv may end in the middle of a cluster
    Killed,    // the process died while writing: the last part may be partly there
};

// FFmpeg reads the video to its end; what it may say depends on how the file ended. Returns
// the pictures it decodes.
int64_t check_video(const fs::path& path, Ending ending) {
    const fs::path said = path.string() + ".ffmpeg";
    const int status = run_command("ffmpeg -nostdin -v error -i " + path.string() + " -f null - >" + said.string() + " 2>&1");
    std::string text = read_text(said);
    if (ending != Ending::Finished)
        text = std::regex_replace(text, std::regex(R"(\[matroska,webm @ 0x[0-9a-f]+\] File ended prematurely\n)"), "");
    if (ending == Ending::Killed) {
        // Only the end of the file, the part being written when the process died, is short.
        // The demuxer and the decoders speak of it in many ways; whether the file plays
        // is what is checked.
        const std::regex tail(R"((\[(mov,mp4,m4a,3gp,3g2,mj2|matroska,webm|NULL|h264|aac|flac) @ 0x[0-9a-f]+\] [^\n]*|Error while decoding stream #0:[01]: Invalid data found when processing input)\n)");
        text = std::regex_replace(text, tail, "");
    }
    EXPECT_EQ(status, 0) << path << ": " << read_text(said);
    EXPECT_EQ(text, "") << path;
    const VideoProbe v = probe_video(path, 0);
    EXPECT_EQ(v.error, "") << path;
    return v.video_frames;
}

// Every stop signal ends the capture as Ctrl+C does: each output finished where the show
// stopped, the log's last line its exit with the status, 128 + the signal.
TEST(CaptureStops, EveryStopSignalFinishesEveryOutput) {
    if (!have_show()) GTEST_SKIP() << "zoxmulb-capture or the show's data files are not built";
    if (run_command("ffprobe -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffprobe";
    struct Case {
        int signal;
        const char* name;
        const char* video;
    };
    for (const Case c : {Case{SIGINT, "SIGINT", "show.mp4"}, Case{SIGTERM, "SIGTERM", "show.mkv"},
                         Case{SIGHUP, "SIGHUP", "show.mp4"}, Case{SIGQUIT, "SIGQUIT", "show.mkv"},
                         Case{SIGUSR1, "SIGUSR1", "show.mp4"}, Case{SIGUSR2, "SIGUSR2", "show.mkv"}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path video = dir / c.video, wav = dir / "show.wav", log = dir / "show.jsonl", frames = dir / "frames";
        const pid_t pid = start_capture({"--video", video.string(), "--scale", "320x240", "--wav", wav.string(), "--log",
                                         log.string(), "--frames", frames.string(), "--every", "25"},
                                        "", (dir / "err").string());
        ASSERT_GT(pid, 0);
        // Well into the show: a second of its sound is in the WAV file.
        for (int i = 0; i < 6000 && size_of(wav) < 44 + 44100 * 4; ++i) usleep(10'000);
        ASSERT_EQ(kill(pid, c.signal), 0);
        const int status = wait_for(pid);
        EXPECT_EQ(status, 128 + c.signal);
        EXPECT_NE(read_text(dir / "err").find(std::string("zoxmulb-capture: stopped by ") + c.name), std::string::npos)
            << read_text(dir / "err");

        const std::vector<std::string> lines = check_log(log);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("\"event\":\"exit\",\"status\":" + std::to_string(128 + c.signal) + "}"),
                  std::string::npos);
        const auto scanned = std::count_if(lines.begin(), lines.end(),
                                           [](const std::string& l) { return l.find("\"event\":\"frame\"") != std::string::npos; });
        EXPECT_GT(scanned, 70);
        EXPECT_LT(scanned, 12000);  // stopped, not run to its end
        // Finished: the header counts every sample, one retrace period per scanned frame.
        EXPECT_EQ(check_wav(wav), scanned * kSamplesPerFrame);
        EXPECT_EQ(size_of(wav), 44 + static_cast<uintmax_t>(scanned) * kSamplesPerFrame * 4);
        EXPECT_EQ(check_frames(frames, 25), (scanned + 24) / 25);
        EXPECT_EQ(check_video(video, Ending::Finished), scanned);
    }
}

// Killed outright, at a few moments of the show: nothing is finished, and still every
// output holds what it held, valid up to where it stopped.
TEST(CaptureStops, KilledAtAnyMomentEveryOutputIsValidUpToThere) {
    if (!have_show()) GTEST_SKIP() << "zoxmulb-capture or the show's data files are not built";
    if (run_command("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    struct Moment {
        double sound_seconds;  // killed once the WAV holds this much
        const char* video;
        bool plays;  // the video holds pictures by then
    };
    for (const Moment m : {Moment{0.2, "show.mp4", false}, Moment{4, "show.mkv", false}, Moment{100, "show.mp4", true},
                           Moment{150, "show.mkv", true}}) {
        SCOPED_TRACE(std::to_string(m.sound_seconds) + " s, " + m.video);
        TempDir dir;
        const fs::path video = dir / m.video, wav = dir / "show.wav", log = dir / "show.jsonl", frames = dir / "frames";
        const pid_t pid = start_capture({"--video", video.string(), "--scale", "320x240", "--wav", wav.string(), "--log",
                                         log.string(), "--frames", frames.string(), "--every", "7"},
                                        "", "");
        ASSERT_GT(pid, 0);
        const uintmax_t bytes = 44 + static_cast<uintmax_t>(m.sound_seconds * 44100) * 4;
        for (int i = 0; i < 60000 && size_of(wav) < bytes; ++i) usleep(1000);
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        ASSERT_EQ(wait_for(pid), 1000 + SIGKILL);

        EXPECT_GE(check_wav(wav), static_cast<int64_t>(m.sound_seconds * 44100) - kSamplesPerFrame);
        check_log(log);
        check_frames(frames, 7);
        // Before its first whole part a video holds nothing that plays.
        if (m.plays) {
            EXPECT_GT(check_video(video, Ending::Killed), 0);
        }
    }
}

// A file size limit (the full disk of one file): the output that reaches it says so and
// what it now holds, the others are finished, the status is 2, and the cut file is valid.
TEST(CaptureStops, AFullOutputSaysWhatItHoldsAndStaysValid) {
    if (!have_show()) GTEST_SKIP() << "zoxmulb-capture or the show's data files are not built";
    if (run_command("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    struct Case {
        const char* option;
        const char* file;
        rlim_t limit;
        const char* holds;  // the message's account of the file, as a pattern
    };
    const std::string size = "the file size limit was reached after [0-9]+\\.[0-9] s; ";
    for (const Case c : {Case{"--wav", "show.wav", 1 << 20, "the file holds 5\\.9 s"},
                         Case{"--log", "show.jsonl", 100'000, "the file holds [0-9]+ whole lines, up to [0-9]+\\.[0-9] s"},
                         Case{"--frames", "frames", 8 << 10, "the folder holds [0-9]+ frames, frame-000001\\.png to frame-[0-9]{6}\\.png"},
                         Case{"--video", "show.mp4", 3 << 20, "the file plays up to [0-9]+\\.[0-9] s"},
                         Case{"--video", "show.mkv", 3 << 20, "the file plays up to [0-9]+\\.[0-9] s"}}) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        const fs::path out = dir / c.file;
        std::vector<std::string> args = {c.option, out.string()};
        if (std::string(c.option) == "--video") args.insert(args.end(), {"--scale", "640x480"});
        const pid_t pid = start_capture(args, "", (dir / "err").string(), c.limit);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(wait_for(pid), kUsageStatus);
        const std::string said = read_text(dir / "err");
        const std::regex expected("zoxmulb-capture: " + std::string(c.option) + " " + out.string() + ": " + size + c.holds + "\n");
        EXPECT_TRUE(std::regex_match(said, expected)) << said;
        const std::string option = c.option;
        if (option == "--wav") {
            EXPECT_EQ(check_wav(out), ((1 << 20) - 44) / 4);  // 1 MiB less the header, in whole sample frames
            EXPECT_EQ(size_of(out), 44 + ((1 << 20) - 44) / 4 * 4u);
        } else if (option == "--log") {
            EXPECT_FALSE(check_log(out).empty());
            EXPECT_LE(size_of(out), c.limit);
        } else if (option == "--frames") {
            const int n = check_frames(out, 1);
            EXPECT_GT(n, 0);
            EXPECT_NE(said.find("holds " + std::to_string(n) + " frames"), std::string::npos);
            for (const auto& e : fs::directory_iterator(out)) EXPECT_EQ(e.path().extension(), ".png") << e.path();
        } else {
            EXPECT_GT(check_video(out, Ending::Cut), 0);
        }
    }
}

// /dev/full: every write fails at once.
TEST(CaptureStops, DevFullFailsEveryOutputAtOnce) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    struct Case {
        const char* name;
        std::function<void(CaptureOptions&)> change;
        const char* said;
    };
    for (const Case& c : {Case{"--log", [](CaptureOptions& o) { o.log = "/dev/full"; },
                               "zoxmulb-capture: --log /dev/full: disk full after 0.0 s; the file holds 0 whole lines\n"},
                          Case{"--wav", [](CaptureOptions& o) { o.wav = "/dev/full"; },
                               "zoxmulb-capture: --wav /dev/full: disk full after 0.0 s; the file holds 0.0 s\n"}}) {
        SCOPED_TRACE(c.name);
        CaptureOptions options;
        c.change(options);
        Streams streams;
        EXPECT_EQ(capture::run_capture(options, [] { pattern_program(200); }, streams.io()), kUsageStatus);
        EXPECT_EQ(Streams::text(streams.err), c.said);
    }
    // The program's own output into a full disk.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    {
        CaptureOptions options;
        Streams streams;
        capture::CaptureIo io = streams.io();
        io.out = full;
        EXPECT_EQ(capture::run_capture(options, text_program, io), kUsageStatus);
        EXPECT_NE(Streams::text(streams.err).find("zoxmulb-capture: standard output: cannot write the program's output (disk full)"),
                  std::string::npos)
            << Streams::text(streams.err);
    }
    std::fclose(full);
}

// The show's table of scenes into a full disk.
TEST(CaptureStops, TheTableOfScenesIntoAFullDiskFails) {
    if (!have_show()) GTEST_SKIP() << "zoxmulb-capture or the show's data files are not built";
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    const pid_t pid = start_capture({"--list-scenes"}, "/dev/full", (dir / "err").string());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_for(pid), kUsageStatus);
    EXPECT_EQ(read_text(dir / "err"), "zoxmulb-capture: standard output: cannot write the table of scenes (disk full)\n");
}

// Standard output into a pipe nobody reads any more: no SIGPIPE, but an error of that
// output, status 2, and the other outputs finished.
TEST(CaptureStops, AClosedPipeIsAnErrorNotASignal) {
    if (!have_show()) GTEST_SKIP() << "zoxmulb-capture or the show's data files are not built";
    TempDir dir;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    const pid_t pid = start_capture({"--log", (dir / "show.jsonl").string(), "--wav", (dir / "show.wav").string()}, "",
                                    (dir / "err").string(), 0, fds[1]);
    close(fds[1]);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_for(pid), kUsageStatus);
    EXPECT_NE(read_text(dir / "err").find("zoxmulb-capture: standard output: cannot write the program's output (Broken pipe)"),
              std::string::npos)
        << read_text(dir / "err");
    const std::vector<std::string> lines = check_log(dir / "show.jsonl");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("\"event\":\"exit\",\"status\":2}"), std::string::npos) << lines.back();
    EXPECT_EQ(size_of(dir / "show.wav"), 44 + static_cast<uintmax_t>(check_wav(dir / "show.wav")) * 4);
}

// Two outputs that are one file are refused before the show runs, and nothing is written.
TEST(CaptureStops, TwoOutputsThatAreOneFileAreRefused) {
    TempDir dir;
    { std::FILE* f = std::fopen((dir / "a").c_str(), "wb"); std::fclose(f); }
    ASSERT_EQ(link((dir / "a").c_str(), (dir / "b").c_str()), 0);
    Streams streams;
    const std::string out_fd = "/proc/self/fd/" + std::to_string(fileno(streams.out));
    struct Case {
        const char* name;
        std::function<void(CaptureOptions&)> change;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"the same path", [&](CaptureOptions& o) { o.wav = dir / "F"; o.log = dir / "F"; }, "are the same file"},
        {"the same path, spelt otherwise",
         [&](CaptureOptions& o) { o.wav = dir / "x" / ".." / "F"; o.log = dir / "F"; fs::create_directory(dir / "x"); },
         "are the same file"},
        {"video and sound", [&](CaptureOptions& o) { o.video = dir / "F.mp4"; o.wav = dir / "F.mp4"; }, "are the same file"},
        {"the .mp4 being made whole", [&](CaptureOptions& o) { o.video = dir / "F.mp4"; o.log = dir / "F.mp4.part"; },
         "are the same file"},
        {"two names of one file", [&](CaptureOptions& o) { o.wav = dir / "a"; o.log = dir / "b"; }, "are the same file"},
        {"a frame", [&](CaptureOptions& o) { o.frames_dir = dir / "frames"; o.log = dir / "frames" / "frame-000001.png"; },
         "is one of --frames"},
        {"standard output", [&](CaptureOptions& o) { o.wav = out_fd; }, "and the program's standard output are the same file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureOptions options;
        c.change(options);
        Streams s;
        capture::CaptureIo io = s.io();
        io.out = streams.out;
        bool ran = false;
        EXPECT_EQ(capture::run_capture(options, [&] { ran = true; }, io), kUsageStatus);
        EXPECT_FALSE(ran);
        const std::string said = Streams::text(s.err);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_NE(said.find(": nothing was written\n"), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(dir / "F"));
        EXPECT_FALSE(fs::exists(dir / "F.mp4"));
        EXPECT_EQ(size_of(dir / "a"), 0u);
    }
    // Any number of outputs may be thrown away.
    CaptureOptions options;
    options.wav = "/dev/null";
    options.log = "/dev/null";
    Streams s;
    EXPECT_EQ(capture::run_capture(options, [] { pattern_program(3); }, s.io()), 0);
}

}  // namespace
}  // namespace zox::frontends_testing
