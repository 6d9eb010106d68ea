// The show's table of scenes: where each scene starts and how long the show lasts, for the
// front ends' seeking (by scene, progress-bar ticks, --start, --from, --list-scenes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace zox {

struct SceneTable {
    std::vector<SceneMark> scenes;  // in the order the program announced them
    int64_t length_ns = 0;          // emulated time of the show's last frame
    int status = 0;                 // the show's exit status

    // The scene called `name`, or null.
    const SceneMark* find(std::string_view name) const;
    // The index of the scene playing at `ns`, or -1 before the first.
    int index_at(int64_t ns) const;
};

// Runs `program` once offline on `data_dir`, with nobody watching (nothing is scanned out,
// the sound is rendered and dropped), and gathers its scene marks. No other machine may
// be running in the process meanwhile.
SceneTable make_scene_table(const std::filesystem::path& data_dir, const std::function<void()>& program);

// make_scene_table, once per data folder in the process: later calls for the same folder
// return the table of the first (the show and its files are taken not to change).
const SceneTable& scene_table(const std::filesystem::path& data_dir, const std::function<void()>& program);

}  // namespace zox
