// Where the programs find the show's ten data files, and the version they report.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zox {

// The file whose presence marks a folder as the show's data folder (the music module).
inline constexpr std::string_view kDataMarker = "MULBA009.ZOX";

// The installed data folder, relative to the folder that holds the executable.
inline constexpr std::string_view kInstalledDataDir = "../share/games/zox-mulba";

struct DataLookup {
    std::filesystem::path dir;                 // the folder the show runs in
    std::vector<std::filesystem::path> tried;  // the folders looked at, in order
    bool found = false;                        // whether `dir` holds the data (or was given)
};

// The show's data folder, in this order:
//   1. `given` (--data), taken as it is;
//   2. the current folder, if it holds MULBA009.ZOX;
//   3. data/ beside the executable (as in the build tree);
//   4. ../share/games/zox-mulba relative to the executable (as installed).
// When none holds the file, the show runs in the current folder ("."), as it always has;
// `found` is then false. Names are matched without regard to case, as the show's files are.
DataLookup find_data_dir(const std::optional<std::filesystem::path>& given, const std::filesystem::path& executable);

// Whether `dir` holds MULBA009.ZOX, in any case.
bool holds_data(const std::filesystem::path& dir);

// The running program's own file, read from /proc/self/exe; `argv0` where that fails.
std::filesystem::path executable_path(const char* argv0);

// The line for standard error (without its newline) when the lookup found nothing: the
// folders tried and how to name the right one.
std::string data_not_found_message(std::string_view program, const DataLookup& lookup);

// "NAME VERSION", the answer to --version (without its newline).
std::string version_line(std::string_view program);

}  // namespace zox
