// The live program: the show in a window with its sound, at true speed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "frontends/live_keys.h"

namespace zox::live {

// How the window starts, and what the viewer's keys know of the show.
struct LiveSetup {
    std::filesystem::path current_dir = ".";  // the show's current directory
    bool fullscreen = false;
    int volume = 100;  // the host's volume, 0-100
    bool mute = false;
    int64_t start_ns = 0;  // the show starts here: replayed unheard up to it, then live
    zox::SceneTable scenes;  // for the on-screen display and the seeking keys (may be empty)
    // When given, makes the table instead, on the machine's thread before the show starts
    // (while the window opens).
    std::function<zox::SceneTable()> make_scenes;
};

// Runs `program` on a live machine behind an SDL2 window and returns the process's exit
// status: the program's own, 0 when the user closed the window or pressed Esc, 2 when no
// display could be opened.
int live_main(const std::function<void()>& program, const LiveSetup& setup = {});

}  // namespace zox::live
