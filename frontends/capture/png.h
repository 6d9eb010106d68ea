// Scanned frames as PNG files: 8-bit indexed pictures with the DAC's 256 colours, written
// by a few worker threads so that compression does not hold the machine back.
//
// Each frame is written as "frame-000123.png.part" and renamed to "frame-000123.png" once
// it is whole and every frame before it has its name, so the folder only ever holds whole
// frames, without holes up to the last one: a recording cut off by a full disk or by the
// process being killed keeps every frame up to where it stopped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontends/common/frame_copy.h"
#include "frontends/common/bounded_queue.h"

namespace zox::capture {

// "frame-000123.png"
std::string frame_file_name(int64_t number);
// True for the names the frames folder's frames have, whole or being written.
bool is_frame_file_name(const std::string& name);

class PngFrameWriter {
public:
    PngFrameWriter(std::filesystem::path dir, int threads);
    ~PngFrameWriter();
    PngFrameWriter(const PngFrameWriter&) = delete;
    PngFrameWriter& operator=(const PngFrameWriter&) = delete;

    // Queues frame `number`'s picture, scanned at `time_ns`; blocks while the queue is full.
    void submit(int64_t number, SharedFrame picture, int64_t time_ns = 0);
    // Waits for every queued picture. Returns false if any could not be written.
    bool finish();
    bool failed() const;
    // "DIR: disk full after 74.3 s; the folder holds 5203 frames, frame-000001.png to
    // frame-005203.png", or another reason.
    std::string error() const;

private:
    struct Job {
        int64_t seq;  // the order submitted
        int64_t number;
        SharedFrame picture;
        int64_t time_ns;
    };
    void work();
    // Under mutex_: renames every finished frame that is next in line.
    void name_in_order();

    std::filesystem::path dir_;
    BoundedQueue<Job> queue_;
    std::vector<std::thread> threads_;
    mutable std::mutex mutex_;
    int64_t submitted_ = 0;
    std::map<int64_t, int64_t> written_;  // seq -> number: whole, waiting for its name
    int64_t next_seq_ = 0;     // the next frame to get its name
    int64_t failed_seq_ = -1;  // the first frame that could not be written
    int64_t named_ = 0, first_named_ = -1, last_named_ = -1;
    std::string error_;
    bool finished_ = false;
};

}  // namespace zox::capture
