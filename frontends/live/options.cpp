/*
 * Turns the command line into LiveOptions and holds the help text. parse_live_args gives the
 * shared parser two lists of option names, those that stand alone and those that take a value, and
 * a callback that stores one option at a time. The callback answers with an empty string when it
 * accepts the option and with the message for the user when it does not.
 */
#include "frontends/live/options.h"

#include <charconv>

namespace zox::live {

LiveParseOutcome parse_live_args(const std::vector<std::string>& args) {
    return parse_command_line<LiveOptions>(
        args, {"--fullscreen", "--mute"}, {"--data", "--start", "--volume"},
        [](LiveOptions& o, const std::string& name, const std::string& v) -> std::string {
            if (name == "--fullscreen") {
                o.fullscreen = true;
            } else if (name == "--mute") {
                o.mute = true;
            } else if (name == "--data") {
                o.data_dir = v;
            } else if (name == "--start") {
                // Kept as text, since a scene's name can be turned into a time only once main has
                // the table of scenes.
                o.start = v;
            } else {
                // This branch takes --volume by elimination, so another option with a value needs
                // a branch of its own above it.
                int n = -1;
                const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
                // from_chars stops at the first character it cannot use, so "50%" leaves end short
                // of the text's end and is refused, as are an empty value, "-1" and "101".
                if (ec != std::errc() || end != v.data() + v.size() || n < 0 || n > 100)
                    return "--volume needs a whole number from 0 to 100, not '" + v + "'";
                o.volume = n;
            }
            return {};
        });
}

std::string live_usage() {
    // The defaults and the range of the volume repeat those of LiveOptions and of the check above,
    // so they have to change together.
    return "Usage: zoxmulb [OPTION]...\n"
           "Plays the show in a window, with its sound.\n"
           "\n"
           "  --data DIR       the folder holding MULBA000.ZOX ... MULBA009.ZOX (default: this\n"
           "                   folder if it holds MULBA009.ZOX, else data/ beside the program,\n"
           "                   else the installed data folder)\n"
           "  --start T        start at T: seconds (95.5), minutes and seconds (1:35) or a\n"
           "                   scene's name (web_cube)\n"
           "  --fullscreen     start in full screen\n"
           "  --volume N       the sound's volume, 0 to 100 (default 100)\n"
           "  --mute           start with the sound muted\n"
           "  -h, --help       this text\n"
           "  --version        the program's version\n"
           "\n"
           "Keys:\n"
           "  Space, P         pause and go on\n"
           "  Left, Right      back or forward 10 s (with Shift: 60 s)\n"
           "  PgUp, PgDn       start of this scene (of the one before within its first 2 s),\n"
           "                   next scene\n"
           "  Home             from the start\n"
           "  1 ... 9, 0       scenes 1 to 10\n"
           "  F12              screenshot (zoxmulb-0001.png, ... in this folder)\n"
           "  +, -, M          volume up, down, mute\n"
           "  Tab              on-screen display on or off\n"
           "  F11, Alt+Enter   full screen on or off\n"
           "  Esc              quit\n"
           "\n"
           "Exit status: the show's own; 0 when quit; 2 for a bad command line or no display.\n";
}

}  // namespace zox::live
