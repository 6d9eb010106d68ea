// The live program: the show in a window with its sound, at true speed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>

#include "frontends/live/keys.h"

namespace zox::live {

// How the window starts, and what the viewer's keys know of the show.
struct LiveSetup {
    std::filesystem::path current_dir = ".";  // the show's current directory
    bool fullscreen = false;
    int volume = 100;  // the host's volume, 0-100
    bool mute = false;
    int64_t start_ns = 0;  // the show starts here: replayed unheard up to it, then live
    // The table of scenes, for the on-screen display and the seeking keys. It may come
    // while the show already plays: until then the seeking keys wait (and act once it is
    // there, in the order pressed), and the display shows no total, scene or ticks. An
    // invalid future: the show has no table (an empty one).
    std::shared_future<zox::SceneTable> scenes;
    // The timeline's previews, as they come; none without it.
    class Thumbnails* thumbnails = nullptr;
};

// Runs `program` on a live machine behind an SDL2 window and returns the process's exit
// status: the program's own, 0 when the user closed the window or pressed Esc, 2 when no
// display could be opened.
int live_main(const std::function<void()>& program, const LiveSetup& setup = {});

}  // namespace zox::live
