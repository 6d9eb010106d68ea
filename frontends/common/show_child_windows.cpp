// The show's second run as a child process, on Windows: not made there. The scene finder
// starts the program again with an option of its own (show_scenes_windows.cpp); the
// timeline's previews, which would need a second such program kept running beside the
// window, are left out, and the timeline previews the scene and the time alone.
#include "frontends/common/show_child.h"

namespace zox {

bool start_show_child(const std::function<std::string()>&, ShowChild&, std::string& error) {
    error = "no previews on this host";
    return false;
}

bool read_show_child(ShowChild&, std::string&) { return false; }

void end_show_child(ShowChild&) {}

}  // namespace zox
