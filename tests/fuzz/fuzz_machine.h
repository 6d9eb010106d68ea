// A machine that fuzz targets reuse from input to input (see MachineWorker).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/machine.h"

namespace zox_fuzz {

// One machine for input after input: a program on its own thread runs one job after
// another. A job that ends the program (the picture error's exit) reports its status, and
// the next job goes on on the same machine: what a load leaves on the screen does not touch
// the next load.
class MachineWorker {
public:
    explicit MachineWorker(std::filesystem::path dir) : dir_(std::move(dir)), thread_([this] { serve(); }) {
        thread_.detach();
    }

    // Runs `job` on the machine; its exit status, 0 if it returned.
    int run(std::function<void()> job) {
        std::unique_lock<std::mutex> lock(mutex_);
        job_ = std::move(job);
        done_ = false;
        wake_.notify_all();
        finished_.wait(lock, [this] { return done_; });
        return status_;
    }

private:
    void serve() {
        zox::MachineConfig config;
        config.current_dir = dir_;
        config.max_ns = std::numeric_limits<int64_t>::max() / 4;
        for (;;) {
            zox::run_program(config, [this] {
                for (;;) {
                    std::function<void()> job = next();
                    int status = 0;
                    try {
                        job();
                    } catch (const zox::ProgramExit& e) {
                        if (e.powered_off || e.timed_out) throw;
                        status = e.status;
                    }
                    finish(status);
                }
            });
        }
    }
    std::function<void()> next() {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return static_cast<bool>(job_); });
        return std::move(job_);
    }
    void finish(int status) {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = nullptr;
        status_ = status;
        done_ = true;
        finished_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::function<void()> job_;
    bool done_ = false;
    int status_ = 0;
    std::filesystem::path dir_;
    std::thread thread_;
};

}  // namespace zox_fuzz
