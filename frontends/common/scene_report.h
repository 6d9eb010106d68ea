// How the scene finder's child process hands its table to the parent (show_scenes.h).
#pragma once

#include <string>
#include <string_view>

#include "frontends/common/show_scenes.h"

namespace zox {

std::string encode_scene_report(const SceneTable& t);
// Reads what encode_scene_report() wrote; false when it is not all there.
bool decode_scene_report(std::string_view in, SceneTable& t);

}  // namespace zox
