// The live program: the show in a window with its sound, at true speed.
#pragma once

#include <functional>

namespace zox::live {

// Runs `program` on a live machine behind an SDL2 window and returns the process's exit
// status: the program's own, 0 when the user closed the window or pressed Esc, 2 when no
// display could be opened.
int live_main(const std::function<void()>& program);

}  // namespace zox::live
