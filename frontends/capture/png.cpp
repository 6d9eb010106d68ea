#include "frontends/capture/png.h"

#include <cstdio>

#include "frontends/common/png.h"

namespace zox::capture {

std::string frame_file_name(int64_t number) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "frame-%06lld.png", static_cast<long long>(number));
    return buf;
}

PngFrameWriter::PngFrameWriter(std::filesystem::path dir, int threads) : dir_(std::move(dir)), queue_(8 * (threads < 1 ? 1 : threads)) {
    if (threads < 1) threads = 1;
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

PngFrameWriter::~PngFrameWriter() { finish(); }

void PngFrameWriter::submit(int64_t number, SharedFrame picture) { queue_.push(Job{number, std::move(picture)}); }

void PngFrameWriter::work() {
    while (auto job = queue_.pop()) {
        if (failed()) continue;  // drain without writing after the first failure
        std::string error;
        const FrameCopy& p = *job->picture;
        if (!write_png(dir_ / frame_file_name(job->number),
                       PngPicture::indexed(p.width, p.height, p.pixels.data(), p.palette.data()), PngEffort::Fast, error)) {
            std::lock_guard lock(mutex_);
            if (error_.empty()) error_ = error;
        }
    }
}

bool PngFrameWriter::finish() {
    if (!finished_) {
        finished_ = true;
        queue_.close();
        for (auto& t : threads_) t.join();
    }
    return !failed();
}

bool PngFrameWriter::failed() const {
    std::lock_guard lock(mutex_);
    return !error_.empty();
}

std::string PngFrameWriter::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

}  // namespace zox::capture
