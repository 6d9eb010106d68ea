// The show's table of scenes: where each scene starts and how long the show lasts, for the
// front ends' seeking (by scene, progress-bar ticks, --start, --from, --list-scenes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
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

// make_scene_table in a child process, while this process goes on with the live show. The
// demo keeps its state in the process's globals, so two runs of the show cannot share one
// process; a child gets a copy of its own. Start it before this process starts any thread
// of its own (a child holds only the thread that made it). The child runs at a lower
// priority than the live show, and ends when this process does.
class SceneTableProcess {
public:
    SceneTableProcess() = default;
    ~SceneTableProcess();  // ends the child if it still runs
    SceneTableProcess(const SceneTableProcess&) = delete;
    SceneTableProcess& operator=(const SceneTableProcess&) = delete;

    // Starts the child; false (with the reason in `error`) when it cannot be made.
    bool start(const std::filesystem::path& data_dir, const std::function<void()>& program, std::string& error);
    // The table, once the child has made it. Holds a std::runtime_error instead when the
    // child ended without it (killed, crashed).
    std::shared_future<SceneTable> table() const { return table_; }

private:
    void read_result(int fd);

    std::shared_future<SceneTable> table_;
    std::promise<SceneTable> promise_;
    std::thread reader_;
    std::mutex mutex_;
    intptr_t pid_ = -1;  // the child: its process id, or on Windows its process handle
    bool reaped_ = false;
};

// Where the finder is a new run of the program itself (Windows, which has no fork): when
// this process was started as the finder, it makes the table, hands it to its parent and
// returns its exit status, which main() returns at once. -1 in every other process, which
// goes on as the program.
int scene_finder_child(int argc, char** argv, const std::function<void()>& program);

}  // namespace zox
