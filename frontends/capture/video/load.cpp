// Finding and loading the video writer's module (see capture_video_sink.h).
#include <cstring>
#include <system_error>

#include "frontends/capture/video/sink.h"
#include "platform/host.h"
#include "zox_version.h"

namespace zox::capture {

// The order matters: load_video_sink takes the first folder that holds the module, so one beside
// the executable wins over the installed one. lexically_normal only tidies the path's text and
// does not look at the disk.
std::vector<std::filesystem::path> video_module_dirs(const std::filesystem::path& executable) {
    const std::filesystem::path home = executable.parent_path();
    return {home, (home / kInstalledVideoModuleDir).lexically_normal()};
}

std::unique_ptr<VideoSink> load_video_sink(const std::vector<std::filesystem::path>& dirs, std::string& error) {
    std::filesystem::path module;
    for (const std::filesystem::path& dir : dirs) {
        // With an error code passed in, a folder that is missing or cannot be read counts as a
        // miss instead of throwing.
        std::error_code ec;
        if (std::filesystem::is_regular_file(dir / kVideoModuleName, ec)) {
            module = dir / kVideoModuleName;
            // The search ends here for good: if this module then fails to load or has another
            // version, later folders are not tried.
            break;
        }
    }
    if (module.empty()) {
        std::string where;
        // Three folders a, b, c read "a, b and c"; two read "a and b".
        for (size_t i = 0; i < dirs.size(); ++i)
            where += (i == 0 ? "" : i + 1 == dirs.size() ? " and " : ", ") + dirs[i].string();
        error = std::string("the video writer ") + kVideoModuleName + " is in none of " +
                (where.empty() ? std::string("no folder") : where) + ", so this installation cannot write videos";
        return nullptr;
    }
    // Loaded once and never unloaded: the writer's threads and the pictures it holds live
    // in its code until the process ends.
    std::string why;
    void* handle = host::load_library(module, why);
    if (!handle) {
        error = "the video writer " + module.string() + " cannot be loaded: " + why;
        return nullptr;
    }
    const auto version = reinterpret_cast<VideoModuleVersion>(host::library_symbol(handle, kVideoModuleVersionSymbol));
    const auto create = reinterpret_cast<VideoModuleCreate>(host::library_symbol(handle, kVideoModuleCreateSymbol));
    if (!version || !create) {
        error = module.string() + " is not the video writer's module";
        return nullptr;
    }
    // Checked before create(), because the sink is a C++ object whose virtual calls and argument
    // types must match on both sides.
    if (std::strcmp(version(), kZoxVersion) != 0) {
        error = "the video writer " + module.string() + " is version " + version() + ", not " + kZoxVersion;
        return nullptr;
    }
    return std::unique_ptr<VideoSink>(create());
}

}  // namespace zox::capture
