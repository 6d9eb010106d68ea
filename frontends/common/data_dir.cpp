/*
 * Chooses the folder the show runs in by testing candidates for a marker file, and words the
 * messages that go with the result. The executable's path supplies two of the candidates, so it
 * has to be found first. The lookup records each folder as it is tried, and the failure message is
 * built from that record.
 */
#include "frontends/common/data_dir.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "platform/host.h"
#include "zox_version.h"

namespace zox {

namespace fs = std::filesystem;

namespace {

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower() is undefined for negative values, which a plain char can hold, hence
               // the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

bool holds_data(const fs::path& dir) {
    std::error_code ec;
    // The exact name needs one lookup; the folder is listed only when that fails, to find the name
    // in another case.
    if (fs::is_regular_file(dir / kDataMarker, ec)) return true;
    fs::directory_iterator it(dir, ec);
    if (ec) return false;
    for (const fs::directory_entry& entry : it) {
        if (same_name(entry.path().filename().string(), kDataMarker) && entry.is_regular_file(ec)) return true;
    }
    return false;
}

DataLookup find_data_dir(const std::optional<fs::path>& given, const fs::path& executable) {
    DataLookup r;
    if (given) {
        // Not tested for the marker: `found` is true even if the folder lacks it, so the mistake
        // does not show up here.
        r.dir = *given;
        r.tried.push_back(*given);
        r.found = true;
        return r;
    }
    std::vector<fs::path> candidates{"."};
    if (!executable.empty()) {
        const fs::path home = executable.parent_path();
        // Normalised as text alone: an executable in /usr/bin gives /usr/share/games/zox-mulba for
        // the installed folder, without the "..".
        candidates.push_back((home / "data").lexically_normal());
        candidates.push_back((home / kInstalledDataDir).lexically_normal());
    }
    for (const fs::path& dir : candidates) {
        r.tried.push_back(dir);
        if (holds_data(dir)) {
            r.dir = dir;
            r.found = true;
            return r;
        }
    }
    r.dir = ".";
    return r;
}

fs::path executable_path(const char* argv0) {
    std::error_code ec;
    fs::path self = host::executable_path();
    if (!self.empty()) return self;
    // An empty path leaves find_data_dir() with the current folder as its one candidate.
    if (!argv0 || !*argv0) return {};
    // Without /proc: a name with a slash is a path; a bare name was found on PATH, where
    // we do not look it up again.
    const fs::path p = argv0;
    if (p.has_parent_path()) return fs::absolute(p, ec);
    return {};
}

std::string data_not_found_message(std::string_view program, const DataLookup& lookup) {
    std::string line(program);
    line += ": the show's data (";
    line += kDataMarker;
    line += ") is in none of ";
    for (size_t i = 0; i < lookup.tried.size(); ++i) {
        // Three folders read as "a, b and c"; the last separator is "and".
        if (i) line += i + 1 == lookup.tried.size() ? " and " : ", ";
        line += lookup.tried[i] == "." ? std::string("the current folder") : lookup.tried[i].string();
    }
    line += "; give its folder with --data DIR";
    return line;
}

std::string version_line(std::string_view program) {
    std::string line(program);
    line += ' ';
    line += kZoxVersion;
    return line;
}

}  // namespace zox
