// The recording machine: runs a program offline and writes what it showed and played.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "frontends/capture/options.h"
#include "frontends/common/exit_status.h"

namespace zox::capture {

// A video ends with the show's last screen held for this many frames (two seconds).
constexpr int kVideoHoldFrames = 140;

struct CaptureIo {
    std::FILE* out = stdout;  // the program's standard output
    std::FILE* err = stderr;  // the program's standard error, the capture's messages, the progress line
    bool out_is_terminal = false;
    bool err_is_terminal = false;
    // The show's likely length, for the progress line's ETA.
    std::optional<int64_t> expected_ns;
    // Where --video looks for the video writer's module (capture_video_sink.h); with none,
    // a video cannot be written.
    std::vector<std::filesystem::path> video_module_dirs;
};

// Stream flags from the process's own standard output and error, and the video module's
// folders for the running program.
CaptureIo process_io();

// Runs `program` on a fresh offline machine with the options' outputs. Returns the exit
// status: the program's own, or kUsageStatus / kTimedOutStatus.
int run_capture(const CaptureOptions& options, const std::function<void()>& program, const CaptureIo& io);

// The whole command line: parses `argv`, prints the usage or errors, runs the capture.
int capture_main(int argc, char** argv, const std::function<void()>& program);

}  // namespace zox::capture
