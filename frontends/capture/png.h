// Scanned frames as PNG files: 8-bit indexed pictures with the DAC's 256 colours, written
// by a few worker threads so that compression does not hold the machine back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontends/common/frame_copy.h"
#include "frontends/common/bounded_queue.h"

namespace zox::capture {

// "frame-000123.png"
std::string frame_file_name(int64_t number);

class PngFrameWriter {
public:
    PngFrameWriter(std::filesystem::path dir, int threads);
    ~PngFrameWriter();
    PngFrameWriter(const PngFrameWriter&) = delete;
    PngFrameWriter& operator=(const PngFrameWriter&) = delete;

    // Queues frame `number`'s picture; blocks while the queue is full.
    void submit(int64_t number, SharedFrame picture);
    // Waits for every queued picture. Returns false if any could not be written.
    bool finish();
    bool failed() const;
    std::string error() const;

private:
    struct Job {
        int64_t number;
        SharedFrame picture;
    };
    void work();

    std::filesystem::path dir_;
    BoundedQueue<Job> queue_;
    std::vector<std::thread> threads_;
    mutable std::mutex mutex_;
    std::string error_;
    bool finished_ = false;
};

}  // namespace zox::capture
