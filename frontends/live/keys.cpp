/*
 * Handles a key in two steps: command_for_key turns the SDL key into a command, and seek_target
 * turns a seeking command into an emulated time. The first needs no knowledge of the show; the
 * second works from the current time and the scene table alone. Neither keeps state, and an empty
 * result means that the key does nothing.
 */
#include "frontends/live/keys.h"

#include <SDL.h>

#include <algorithm>

namespace zox::live {

namespace {

constexpr int64_t kSecond = 1'000'000'000;

}  // namespace

std::optional<KeyCommand> command_for_key(int32_t sdl_key, uint16_t sdl_mod) {
    const bool shift = (sdl_mod & KMOD_SHIFT) != 0;
    const bool alt = (sdl_mod & KMOD_ALT) != 0;
    // Shift lengthens only the arrow keys' step; J and L pass a fixed 10 s.
    const int64_t step = (shift ? 60 : 10) * kSecond;
    switch (sdl_key) {
    case SDLK_SPACE: case SDLK_p: case SDLK_k: return KeyCommand{Command::Pause};
    case SDLK_j: return KeyCommand{Command::Back, 10 * kSecond};
    case SDLK_l: return KeyCommand{Command::Forward, 10 * kSecond};
    case SDLK_COMMA: return KeyCommand{Command::FrameBack};
    case SDLK_PERIOD: return KeyCommand{Command::FrameForward};
    case SDLK_LEFT: return KeyCommand{Command::Back, step};
    case SDLK_RIGHT: return KeyCommand{Command::Forward, step};
    case SDLK_PAGEUP: return KeyCommand{Command::SceneStart};
    case SDLK_PAGEDOWN: return KeyCommand{Command::NextScene};
    case SDLK_HOME: return KeyCommand{Command::FromStart};
    case SDLK_F12: return KeyCommand{Command::Screenshot};
    case SDLK_PLUS: case SDLK_EQUALS: case SDLK_KP_PLUS: return KeyCommand{Command::VolumeUp};
    case SDLK_MINUS: case SDLK_KP_MINUS: return KeyCommand{Command::VolumeDown};
    case SDLK_m: return KeyCommand{Command::Mute};
    case SDLK_TAB: return KeyCommand{Command::Display};
    case SDLK_F11: return KeyCommand{Command::Fullscreen};
    case SDLK_RETURN: case SDLK_KP_ENTER:
        if (alt) return KeyCommand{Command::Fullscreen};
        return std::nullopt;
    case SDLK_ESCAPE: return KeyCommand{Command::Quit};
    default: break;
    }
    // The key codes of 1 to 9 are consecutive, so key 3 gives index 2; 0 stands for the tenth
    // scene, index 9.
    if (sdl_key >= SDLK_1 && sdl_key <= SDLK_9) return KeyCommand{Command::Scene, 0, sdl_key - SDLK_1};
    if (sdl_key == SDLK_0) return KeyCommand{Command::Scene, 0, 9};
    return std::nullopt;
}

// These are the commands seek_target has a case for. A new seeking command has to be added to both
// switches, as their defaults turn it away.
bool is_seek(Command c) {
    switch (c) {
    case Command::Back: case Command::Forward: case Command::SceneStart: case Command::NextScene:
    case Command::FromStart: case Command::Scene: case Command::FrameBack: case Command::FrameForward:
        return true;
    default:
        return false;
    }
}

std::optional<int64_t> seek_target(const KeyCommand& key, int64_t now_ns, const zox::SceneTable& table) {
    const int64_t end = std::max<int64_t>(table.length_ns, 0);
    auto inside = [&](int64_t t) { return std::clamp<int64_t>(t, 0, end); };
    switch (key.command) {
    case Command::Back: return inside(now_ns - key.step_ns);
    case Command::Forward:
        // At the end there is nothing ahead, so no seek results; just before it, the step is cut
        // to land on the end.
        if (now_ns >= end) return std::nullopt;
        return inside(now_ns + key.step_ns);
    case Command::FromStart: return 0;
    case Command::FrameBack: {
        // Frame 0 (power-on) is never scanned: the first is frame 1.
        const int64_t n = first_period_from(now_ns);
        return frame_start_ns(std::max<int64_t>(n - 1, 1));
    }
    case Command::FrameForward: {
        const int64_t n = first_period_from(now_ns) + 1;
        // A table length of zero sets no upper limit on frame steps.
        if (end > 0 && frame_start_ns(n) > end) return std::nullopt;
        return frame_start_ns(n);
    }
    case Command::SceneStart: {
        const int i = table.index_at(now_ns);
        if (i < 0) return 0;
        // With a scene starting at 60 s, a press at 63 s returns to 60 s, while one at 61.5 s goes
        // to the scene before. Repeated presses can thus walk backwards through the show. In the
        // first scene's opening 2 s the target is time 0.
        if (now_ns - table.scenes[i].start_ns > 2 * kSecond) return table.scenes[i].start_ns;
        return i > 0 ? table.scenes[i - 1].start_ns : 0;
    }
    case Command::NextScene: {
        const int i = table.index_at(now_ns);
        // An index of -1 leads to scene 0, and an empty table gives no target.
        if (i + 1 >= static_cast<int>(table.scenes.size())) return std::nullopt;
        return table.scenes[i + 1].start_ns;
    }
    case Command::Scene:
        if (key.scene < 0 || key.scene >= static_cast<int>(table.scenes.size())) return std::nullopt;
        return table.scenes[key.scene].start_ns;
    default:
        return std::nullopt;
    }
}

}  // namespace zox::live
