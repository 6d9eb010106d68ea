/*
 * Compresses captured pictures on worker threads and gives the files their final names in the
 * order of submission. submit numbers each job and queues it; work writes the picture to a .part
 * file outside the lock, then records the result under mutex_; name_in_order renames what is next
 * in line and, after a failure, removes what lies beyond it. submit and finish touch members
 * without the lock and belong to one thread, while failed and error may be called as the workers
 * run.
 */
#include "frontends/capture/png.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <regex>

#include "frontends/capture/wav.h"
#include "frontends/common/png.h"
#include "platform/host.h"

namespace zox::capture {

namespace {

std::filesystem::path part_path(const std::filesystem::path& dir, int64_t number) {
    return dir / (frame_file_name(number) + ".part");
}

}  // namespace

std::string frame_file_name(int64_t number) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "frame-%06lld.png", static_cast<long long>(number));
    return buf;
}

bool is_frame_file_name(const std::string& name) {
    static const std::regex pattern("frame-[0-9]{6,}\\.png(\\.part)?");
    return std::regex_match(name, pattern);
}

// The workers start in the body, after the members they use have been constructed. The queue's
// size is worked out before `threads` is corrected, so it repeats the test: 6 threads give 48, 0
// threads give 8.
PngFrameWriter::PngFrameWriter(std::filesystem::path dir, int threads) : dir_(std::move(dir)), queue_(8 * (threads < 1 ? 1 : threads)) {
    if (threads < 1) threads = 1;
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

PngFrameWriter::~PngFrameWriter() { finish(); }

void PngFrameWriter::submit(int64_t number, SharedFrame picture, int64_t time_ns) {
    // seq counts without gaps even where the frame numbers jump: with --every 10, frames 1, 11 and
    // 21 get seq 0, 1 and 2. Naming relies on that.
    queue_.push(Job{submitted_++, number, std::move(picture), time_ns});
}

void PngFrameWriter::work() {
    while (auto job = queue_.pop()) {
        {
            // After a failure only the frames before it are still written: they fill the
            // folder up to it.
            std::lock_guard lock(mutex_);
            if (failed_seq_ >= 0 && job->seq > failed_seq_) continue;
        }
        const std::filesystem::path part = part_path(dir_, job->number);
        const FrameCopy& p = *job->picture;
        std::string why;
        int error_number = 0;
        std::FILE* f = host::open_file(part, "wb");
        bool ok = f != nullptr;
        if (!ok) error_number = errno;
        if (ok) {
            // Cleared so that a failure which sets no errno is reported with `why`, not with a
            // stale code.
            errno = 0;
            ok = write_png(f, PngPicture::indexed(p.width, p.height, p.pixels.data(), p.palette.data()), PngEffort::Fast, why);
            if (!ok) error_number = errno;
            if (ok && std::fflush(f) != 0) {
                ok = false;
                error_number = errno;
            }
            // fclose stands first in the test so that the file is closed even after a failure.
            // Buffered writing means a full disk may show up only at the flush or here.
            if (std::fclose(f) != 0 && ok) {
                ok = false;
                error_number = errno;
            }
        }
        std::lock_guard lock(mutex_);
        if (ok) {
            written_.emplace(job->seq, job->number);
            name_in_order();
            continue;
        }
        std::error_code ec;
        std::filesystem::remove(part, ec);
        // Workers end out of order, so the earliest failure wins: if seq 7 fails and then seq 5,
        // the limit moves back to 5 and the message with it.
        if (failed_seq_ < 0 || job->seq < failed_seq_) {
            failed_seq_ = job->seq;
            char at[32];
            std::snprintf(at, sizeof at, "%.1f s", static_cast<double>(job->time_ns) / 1e9);
            error_ = error_number ? write_failure_text(error_number) : "could not write " + frame_file_name(job->number) + " (" + why + ")";
            error_ += std::string(" after ") + at;
        }
        name_in_order();
    }
}

void PngFrameWriter::name_in_order() {
    // Seq 1 and 2 wait in the map while 0 is being written; once it is in, one call names all
    // three.
    while (!written_.empty() && written_.begin()->first == next_seq_ && (failed_seq_ < 0 || next_seq_ < failed_seq_)) {
        const int64_t number = written_.begin()->second;
        written_.erase(written_.begin());
        std::error_code ec;
        std::filesystem::rename(part_path(dir_, number), dir_ / frame_file_name(number), ec);
        if (ec) {
            failed_seq_ = next_seq_;
            error_ = "cannot name " + frame_file_name(number) + " (" + ec.message() + ")";
            std::filesystem::remove(part_path(dir_, number), ec);
            break;
        }
        ++named_;
        if (first_named_ < 0) first_named_ = number;
        last_named_ = number;
        ++next_seq_;
    }
    // A frame after one that failed never gets its name.
    if (failed_seq_ >= 0) {
        // With seq 2 still being compressed, 3 waiting and 5 failed, a finished 6 is removed but 3
        // stays, since 2 can still close the gap before it.
        for (auto it = written_.begin(); it != written_.end();) {
            if (it->first < failed_seq_) {
                ++it;
                continue;
            }
            std::error_code ec;
            std::filesystem::remove(part_path(dir_, it->second), ec);
            it = written_.erase(it);
        }
    }
}

bool PngFrameWriter::finish() {
    if (!finished_) {
        finished_ = true;
        queue_.close();
        // The join must come before the lock is taken: workers need mutex_ to finish their last
        // jobs.
        for (auto& t : threads_) t.join();
        // Whatever is left never gets its name.
        std::lock_guard lock(mutex_);
        for (const auto& [seq, number] : written_) {
            std::error_code ec;
            std::filesystem::remove(part_path(dir_, number), ec);
        }
        written_.clear();
    }
    return !failed();
}

bool PngFrameWriter::failed() const {
    std::lock_guard lock(mutex_);
    return failed_seq_ >= 0;
}

std::string PngFrameWriter::error() const {
    std::lock_guard lock(mutex_);
    if (failed_seq_ < 0) return {};
    std::string held = named_ == 0 ? "no frames"
                                   : std::to_string(named_) + (named_ == 1 ? " frame, " : " frames, ") +
                                         frame_file_name(first_named_) +
                                         (named_ == 1 ? "" : " to " + frame_file_name(last_named_));
    return dir_.string() + ": " + error_ + "; the folder holds " + held;
}

}  // namespace zox::capture
