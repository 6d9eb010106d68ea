/*
 * Runs the show offline to collect its scene marks, keeps one such table per data folder, and
 * turns a table into a text report and back so that it can cross a process boundary. Each name
 * travels with its length in bytes, so it may contain spaces or even line breaks. The decoder
 * accepts only a complete report, which is how a run cut short is told from a finished one.
 */
#include "frontends/common/show_scenes.h"
#include "frontends/common/scene_report.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "frontends/common/show_child.h"

namespace zox {

const SceneMark* SceneTable::find(std::string_view name) const {
    for (const SceneMark& s : scenes)
        if (s.name == name) return &s;
    return nullptr;
}

// Relies on the scenes being in order of start. With starts 1000 and 5000, 999 gives -1, 4999
// gives 0 and 5000 gives 1.
int SceneTable::index_at(int64_t ns) const {
    int index = -1;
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
    // Different spellings of one folder should reach the same entry.
    std::filesystem::path key = std::filesystem::weakly_canonical(data_dir, ec);
    if (ec) key = std::filesystem::absolute(data_dir, ec);
    // Held during the whole run, so a second caller waits instead of starting another machine.
    // References into a std::map stay valid when entries are added later.
    std::lock_guard lock(mutex);
    auto it = tables.find(key);
    if (it == tables.end()) it = tables.emplace(key, make_scene_table(data_dir, program)).first;
    return it->second;
}

// ---- The report of the scene finder (show_scenes_posix.cpp, show_scenes_windows.cpp) ----------

// The finder's report, one line each: "scene START_NS NAME_BYTES NAME" for every scene in
// order, then "end LENGTH_NS STATUS".
std::string encode_scene_report(const SceneTable& t) {
    std::string out;
    for (const SceneMark& m : t.scenes)
        out += "scene " + std::to_string(m.start_ns) + " " + std::to_string(m.name.size()) + " " + m.name + "\n";
    out += "end " + std::to_string(t.length_ns) + " " + std::to_string(t.status) + "\n";
    return out;
}

// Reads what encode_table() wrote; false when it is not all there.
bool decode_scene_report(std::string_view in, SceneTable& t) {
    auto number = [&](int64_t& v) {
        const auto [end, ec] = std::from_chars(in.data(), in.data() + in.size(), v);
        // A number must be followed by its separator; otherwise "end 12", cut off from "end 1234
        // 0", would pass as 12.
        if (ec != std::errc() || end == in.data() + in.size() || (*end != ' ' && *end != '\n')) return false;
        in.remove_prefix(static_cast<size_t>(end - in.data()) + 1);
        return true;
    };
    for (;;) {
        if (in.starts_with("end ")) {
            in.remove_prefix(4);
            int64_t length = 0, status = 0;
            if (!number(length) || !number(status) || !in.empty()) return false;
            t.length_ns = length;
            t.status = static_cast<int>(status);
            return true;
        }
        if (!in.starts_with("scene ")) return false;
        in.remove_prefix(6);
        int64_t start = 0, size = 0;
        // For "scene 1000 5 intro", `in` is now "intro" and a newline: 6 bytes, with the newline
        // at index 5. The length is checked before that index is read.
        if (!number(start) || !number(size) || size < 0 || static_cast<uint64_t>(size) + 1 > in.size() ||
            in[static_cast<size_t>(size)] != '\n')
            return false;
        // Scenes go straight into `t`, so it should come in empty, and after a false return it may
        // hold some of them.
        t.scenes.push_back({std::string(in.substr(0, static_cast<size_t>(size))), start});
        in.remove_prefix(static_cast<size_t>(size) + 1);
    }
}

}  // namespace zox
