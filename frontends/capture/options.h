// The command line of zoxmulb-capture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frontends/common/command_line.h"
#include "frontends/common/show_time.h"

namespace zox::capture {

enum class VideoFormat { Mp4, Mkv };

// The largest --scale: 8K UHD.
constexpr int kMaxVideoWidth = 7680;
constexpr int kMaxVideoHeight = 4320;

struct CaptureOptions {
    std::filesystem::path data_dir = ".";
    bool data_given = false;  // --data was on the command line; else the data folder is looked up
    std::optional<std::filesystem::path> frames_dir;
    int64_t every = 1;
    std::optional<std::filesystem::path> wav;
    std::optional<std::filesystem::path> video;
    VideoFormat video_format = VideoFormat::Mp4;
    int video_width = 1600;  // every VGA pixel a 5x6 block: exactly 4:3
    int video_height = 1200;
    int fps = 70;
    std::optional<std::filesystem::path> log;
    double max_seconds = 1800;
    bool progress = true;  // still only drawn when standard error is a terminal
    // --from T, --to T: only the retrace periods that start in [from, to) are written.
    std::optional<ShowTime> from, to;
    bool list_scenes = false;  // --list-scenes: print the scene table instead
};

using ParseOutcome = ParsedCommandLine<CaptureOptions>;

ParseOutcome parse_capture_args(const std::vector<std::string>& args);
// The --help text, ending in a newline.
std::string capture_usage();

}  // namespace zox::capture
