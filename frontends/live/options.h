// The command line of zoxmulb.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frontends/common/command_line.h"

namespace zox::live {

struct LiveOptions {
    std::optional<std::filesystem::path> data_dir;  // --data DIR; without it the folder is looked up
    std::optional<std::string> start;               // --start T, as written (seconds, m:ss or a scene)
    bool fullscreen = false;
    int volume = 100;  // the host's volume, 0-100
    bool mute = false;
};

using LiveParseOutcome = ParsedCommandLine<LiveOptions>;

LiveParseOutcome parse_live_args(const std::vector<std::string>& args);
// The --help text, ending in a newline.
std::string live_usage();

}  // namespace zox::live
