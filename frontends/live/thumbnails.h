// The timeline's previews: frames of the show kept from one more unseen run of it, made in
// a child process while the live show plays (the demo keeps its state in the process's
// globals, so a second run cannot share the live one's process).
//
// The run keeps the frame scanned first at or after every whole second, and the first one
// of every scene, so that the preview for any time is an exact frame of the show from
// less than a second before it, and of the same scene.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontends/common/frame_copy.h"
#include "frontends/common/show_child.h"

namespace zox::live {

class Thumbnails {
public:
    Thumbnails() = default;
    ~Thumbnails();  // ends the child if it still runs
    Thumbnails(const Thumbnails&) = delete;
    Thumbnails& operator=(const Thumbnails&) = delete;

    // Starts the child, which runs `program` offline on `data_dir`. It starts no thread, so
    // it may come before other children of the kind (which must be forked while the process
    // has only one thread). False, with the reason in `error`, when it cannot be made.
    bool start(const std::filesystem::path& data_dir, const std::function<void()>& program, std::string& error);
    // Takes in what the child has sent so far, never waiting; call it now and then.
    void poll();
    // True once the child has sent every frame (or ended without doing so).
    bool done() const { return child_.fd < 0; }

    // The kept frame for emulated time `ns`: the latest at or before it (the earliest when
    // all are later); null while none has come.
    const FrameCopy* at(int64_t ns) const;
    const std::vector<FrameCopy>& frames() const { return frames_; }

    // The child's part, for tests: runs `program` offline and gives the frames it keeps.
    static std::vector<FrameCopy> make(const std::filesystem::path& data_dir, const std::function<void()>& program);

private:
    void parse();

    ShowChild child_;
    std::string got_;
    std::vector<FrameCopy> frames_;
};

}  // namespace zox::live
