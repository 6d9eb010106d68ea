/*
 * Runs a show once offline to gather its scene marks and length, can keep one such table per data
 * folder, and answers lookups by name or time.
 */
#include "frontends/show_scenes.h"

#include <map>
#include <mutex>
#include <system_error>

namespace zox {

// With duplicate names the first wins; the pointer refers into `scenes`.
const SceneMark* SceneTable::find(std::string_view name) const {
    for (const SceneMark& s : scenes)
        if (s.name == name) return &s;
    return nullptr;
}

int SceneTable::index_at(int64_t ns) const {
    int index = -1;
    // Stops at the first later start, so starts must ascend: with 0, 500 and 900, both 500 and 899
    // give 1.
    for (size_t i = 0; i < scenes.size() && scenes[i].start_ns <= ns; ++i) index = static_cast<int>(i);
    return index;
}

SceneTable make_scene_table(const std::filesystem::path& data_dir, const std::function<void()>& program) {
    MachineConfig config;
    config.pacing = Pacing::Offline;
    config.current_dir = data_dir;
    config.listener = nullptr;
    const RunResult r = run_program(config, program);
    SceneTable table;
    table.scenes = r.scenes;
    table.length_ns = r.end_ns;
    table.status = r.status;
    return table;
}

const SceneTable& scene_table(const std::filesystem::path& data_dir, const std::function<void()>& program) {
    static std::mutex mutex;
    static std::map<std::filesystem::path, SceneTable> tables;
    std::error_code ec;
    std::filesystem::path key = std::filesystem::weakly_canonical(data_dir, ec);
    if (ec) key = std::filesystem::absolute(data_dir, ec);
    // Held during the run too, so a second caller waits instead of starting another machine.
    std::lock_guard lock(mutex);
    auto it = tables.find(key);
    if (it == tables.end()) it = tables.emplace(key, make_scene_table(data_dir, program)).first;
    // Map entries stay put and none is erased, so the reference outlives the lock.
    return it->second;
}

}  // namespace zox
