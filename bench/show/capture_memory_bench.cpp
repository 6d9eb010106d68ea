// The recording machine's peak memory: zoxmulb-capture run as a user runs it, the whole
// show into a .mp4 or a .mkv at 1600x1200, and the plasma cube (every frame changes) at
// 7680x4320, where the encoders are largest. Reports the process's peak resident set
// ("peak_MB", from the kernel's account of the child) and the speed against real time
// ("x_realtime").
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* file;
    const char* scale;
    const char* from;  // nullptr: the whole show
    const char* to;
    double seconds;  // of the show recorded, for the speed
};

const Case kCases[] = {
    {"show.mp4", "1600x1200", nullptr, nullptr, 179.3},
    {"show.mkv", "1600x1200", nullptr, nullptr, 179.3},
    {"show.mp4", "7680x4320", "strange_plasma_cube", "show_trac", 14.35},
    {"show.mkv", "7680x4320", "strange_plasma_cube", "show_trac", 14.35},
};

void BM_CapturePeakMemory(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zox-memory-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string video = (dir / c.file).string();
    std::vector<std::string> args = {ZOX_CAPTURE, "--no-progress", "--data", ZOX_DATA_DIR, "--video", video, "--scale", c.scale};
    if (c.from) args.insert(args.end(), {"--from", c.from, "--to", c.to});
    double peak_mb = 0, host = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the capture failed");
            break;
        }
        host += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peak_mb = std::max(peak_mb, static_cast<double>(usage.ru_maxrss) / 1024);  // kB
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    state.counters["peak_MB"] = peak_mb;
    state.counters["x_realtime"] = host > 0 ? c.seconds * static_cast<double>(state.iterations()) / host : 0;
    state.SetLabel(std::string(c.file) + " " + c.scale + (c.from ? " plasma cube" : " whole show"));
}
BENCHMARK(BM_CapturePeakMemory)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
