// The live program's keys, and where the seeking keys lead.
#pragma once

#include <cstdint>
#include <optional>

#include "frontends/common/show_scenes.h"

namespace zox::live {

enum class Command {
    Pause,        // Space, P, K
    Back,         // Left: 10 s, with Shift 60 s; J: 10 s
    Forward,      // Right: 10 s, with Shift 60 s; L: 10 s
    FrameBack,    // ,: one frame back (while paused)
    FrameForward, // .: one frame on (while paused)
    SceneStart,   // PgUp: the start of this scene, or of the one before within its first 2 s
    NextScene,    // PgDn
    FromStart,    // Home
    Scene,        // 1 ... 9, 0: scenes 1 to 10
    Screenshot,   // F12
    VolumeUp,     // +
    VolumeDown,   // -
    Mute,         // M
    Display,      // Tab: the on-screen display on or off
    Fullscreen,   // F11, Alt+Enter
    Quit,         // Esc
};

struct KeyCommand {
    Command command;
    int64_t step_ns = 0;  // Back, Forward: how far
    int scene = 0;        // Scene: 0 for the first
};

// The command of a key press (SDL key code and modifier state), if the key has one.
std::optional<KeyCommand> command_for_key(int32_t sdl_key, uint16_t sdl_mod);

// Whether the command moves to another time of the show.
bool is_seek(Command c);

// Where a seeking command leads from emulated time `now_ns`, kept inside the show; none
// where it leads nowhere (PgDn in the last scene, a scene the table does not have). A frame
// step goes to the retrace before or after the one whose frame is on screen at `now_ns`.
std::optional<int64_t> seek_target(const KeyCommand& key, int64_t now_ns, const zox::SceneTable& table);

}  // namespace zox::live
