/*
 * Formats events as single-line JSON objects and writes them from worker threads in the order they
 * were posted. The posting thread gathers items into numbered batches and passes them through a
 * bounded queue. Each worker formats a batch into its own string, then parks it in a shared map
 * until its number is due; whichever worker fills the gap writes all that is ready. After a failed
 * write the workers still drain the queue but format and write nothing more, so the posting thread
 * is not left blocked. finish() hands over the last partial batch and joins the workers.
 */
#include "frontends/common/event_log.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "platform/frame_hasher.h"
#include "platform/host.h"

namespace zox {

std::string json_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            // A well-formed UTF-8 sequence is copied; anything else becomes U+FFFD.
            int len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
            bool ok = len > 0 && i + len <= n;
            for (int k = 1; ok && k < len; ++k) ok = (s[i + k] & 0xC0) == 0x80;
            if (ok && len == 3) {
                const unsigned c1 = s[i + 1];
                // After E0, a second byte below A0 would be an overlong form; after ED, one from
                // A0 up would encode a surrogate. UTF-8 allows neither.
                ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
            }
            if (ok && len == 4) {
                const unsigned c1 = s[i + 1];
                // F0 with a second byte below 90 is overlong, and F4 with one from 90 up lies
                // beyond U+10FFFF.
                ok = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
            }
            if (ok) {
                out.append(text.substr(i, len));
                i += len;
            } else {
                out += "\xEF\xBF\xBD";
                // Only one byte is skipped, so reading resumes right after it: E2 followed by "A"
                // gives U+FFFD and then "A".
                ++i;
            }
        }
    }
    return out;
}

// Leaves the object open: each caller appends its own fields and the closing brace. 14285714 ns
// becomes 14285 us and prints as 14.285. `event` goes in unescaped, so it must need no escaping.
std::string EventLog::head(int64_t ns, int64_t frame, SongState song, std::string_view event) {
    char buf[160];
    const int64_t us = ns / 1000;
    int n = std::snprintf(buf, sizeof buf, "{\"ms\":%" PRId64 ".%03d,\"frame\":%" PRId64 ",", us / 1000,
                          static_cast<int>(us % 1000), frame);
    if (song)
        n += std::snprintf(buf + n, sizeof buf - n, "\"pos\":%u,\"row\":%u,", unsigned{song->first}, unsigned{song->second});
    else
        n += std::snprintf(buf + n, sizeof buf - n, "\"pos\":null,\"row\":null,");
    std::string out(buf, static_cast<size_t>(n));
    out += "\"event\":\"";
    out += event;
    out += '"';
    return out;
}

void EventLog::line(const std::string& text) {
    if (text_) {
        *text_ += text;
        *text_ += '\n';
        return;
    }
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fputc('\n', file_);
}

void EventLog::frame(int64_t ns, int64_t frame, SongState song, std::string_view mode, uint64_t hash) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "\",\"hash\":\"%016" PRIx64 "\"}", hash);
    line(head(ns, frame, song, "frame") + ",\"mode\":\"" + std::string(mode) + buf);
}

void EventLog::mode_set(int64_t ns, int64_t frame, SongState song, uint8_t bios_mode) {
    char buf[32];
    std::snprintf(buf, sizeof buf, ",\"mode\":\"%02Xh\"}", bios_mode);
    line(head(ns, frame, song, "mode") + buf);
}

void EventLog::open(int64_t ns, int64_t frame, SongState song, std::string_view name) {
    line(head(ns, frame, song, "open") + ",\"name\":\"" + json_escape(name) + "\"}");
}

void EventLog::scene(int64_t ns, int64_t frame, SongState song, std::string_view name) {
    line(head(ns, frame, song, "scene") + ",\"name\":\"" + json_escape(name) + "\"}");
}

void EventLog::exit(int64_t ns, int64_t frame, SongState song, int status) {
    line(head(ns, frame, song, "exit") + ",\"status\":" + std::to_string(status) + "}");
}

}  // namespace zox

namespace zox {

// 16 cores give 4 workers and 6 give 1. hardware_concurrency() returns 0 when the count is
// unknown, which the clamp raises to 1.
int LogWriter::default_workers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores / 4, 1u, 4u));
}

LogWriter::LogWriter(std::FILE* file, int workers) : file_(file), queue_(2 * static_cast<size_t>(std::max(workers, 1))) {
    // Written past the stream's buffer: nothing is left half in a buffer and half on disk.
    fd_ = fileno(file);
    if (fd_ >= 0) {
        // Text already in the stream's buffer must reach the file first, or the direct writes
        // would land ahead of it.
        std::fflush(file);
        // Fails on a pipe, for instance; end_ is then -1 and a partial line cannot be cut off
        // later.
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        end_ = at >= 0 ? static_cast<int64_t>(at) : -1;
    }
    batch_.items.reserve(kBatch);
    // Started last, because the workers use fd_ and end_ as soon as they have a batch to write.
    for (int i = 0; i < std::max(workers, 1); ++i) threads_.emplace_back([this] { work(); });
}

LogWriter::~LogWriter() { finish(); }

void LogWriter::add(Item item) {
    batch_.items.push_back(std::move(item));
    if (batch_.items.size() >= kBatch) {
        // Read before the batch is moved away. Numbers run from 0 without gaps, which
        // write_in_order() relies on: a missing one would hold back all later batches.
        const uint64_t next = batch_.seq + 1;
        queue_.push(std::move(batch_));
        batch_ = Batch{next, {}};
        batch_.items.reserve(kBatch);
    }
}

// `work` runs later on a worker thread, so whatever it captures must still be valid then. It must
// not be empty, since an item without work is treated as a frame.
void LogWriter::post(std::function<void(EventLog&)> work) {
    Item item;
    item.work = std::move(work);
    add(std::move(item));
}

void LogWriter::frame(int64_t ns, int64_t number, SongState song, SharedFrame picture) {
    add(Item{ns, number, song, std::move(picture), {}});
}

void LogWriter::work() {
    // The last picture this worker hashed: a picture held for many frames is one shared
    // copy, hashed once per batch at most.
    SharedFrame hashed;
    uint64_t hash = 0;
    FrameHasher hasher;  // this worker's, drawing again only what changed since its last
    std::string text;
    while (auto batch = queue_.pop()) {
        text.clear();
        // After a failure the text stays empty, but the batch still goes through write_in_order()
        // so that the numbering moves on.
        if (!failed()) {
            EventLog log(&text);
            for (Item& item : batch->items) {
                if (item.work) {
                    item.work(log);
                    continue;
                }
                if (item.picture != hashed) {
                    hash = hasher.hash(item.picture->view());
                    hashed = item.picture;
                }
                log.frame(item.ns, item.number, item.song, video_mode_name(item.picture->mode), hash);
            }
        }
        batch->items.clear();  // the pictures go back to their pool now
        write_in_order(batch->seq, std::move(text));
        text = std::string();
    }
}

// The lock is held during the write itself, so one thread at a time touches the file and the
// counters. If batch 1 is done before batch 0, it waits in done_, and the worker that brings batch
// 0 writes both.
void LogWriter::write_in_order(uint64_t seq, std::string text) {
    std::lock_guard lock(write_mutex_);
    done_.emplace(seq, std::move(text));
    // Everything that is now next in line goes out, from whichever worker finished it.
    for (auto it = done_.begin(); it != done_.end() && it->first == next_write_; it = done_.erase(it), ++next_write_) {
        if (failed()) continue;  // drain without writing after the first failure
        if (!write_text(it->second)) failed_.store(true);
    }
}

namespace {

// The seconds of a log line's "ms", as text ("74.3 s").
std::string line_seconds(std::string_view line) {
    constexpr std::string_view key = "{\"ms\":";
    if (line.substr(0, key.size()) != key) return "?";
    // The copy gives strtod() a terminated string; it stops by itself at the comma after the
    // number.
    const double ms = std::strtod(std::string(line.substr(key.size(), 24)).c_str(), nullptr);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f s", ms / 1000);
    return buf;
}

}  // namespace

// Runs with write_mutex_ held, which guards end_, lines_, last_line_ and error_. A failure through
// the stream leaves error_ empty, and error() then falls back to a general message.
bool LogWriter::write_text(const std::string& text) {
    if (text.empty()) return true;
    if (fd_ < 0) return std::fwrite(text.data(), 1, text.size(), file_) == text.size() && !std::ferror(file_);
    size_t done = 0;
    int why = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        // Interrupted by a signal before anything was written: the same bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so it is reported as a full disk.
            why = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The whole lines that reached the file: up to the last newline among the bytes written.
    size_t kept = done;
    if (done < text.size()) {
        // With "aa\nbb\n" and 4 bytes written, the last newline is at 2 and 3 bytes are kept. The
        // test for 0 keeps done - 1 from wrapping around.
        const size_t nl = done == 0 ? std::string::npos : text.rfind('\n', done - 1);
        kept = nl == std::string::npos ? 0 : nl + 1;
    }
    if (kept > 0) {
        lines_ += std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(kept), '\n');
        // The byte at kept - 1 is the last line's own newline, so the search for the one before it
        // starts at kept - 2. For "aa\nbb\n" kept whole, it finds 2 and the last line is "bb".
        const size_t before = kept >= 2 ? text.rfind('\n', kept - 2) : std::string::npos;
        const size_t start = before == std::string::npos ? 0 : before + 1;
        last_line_ = text.substr(start, kept - 1 - start);
    }
    if (end_ >= 0) end_ += static_cast<int64_t>(kept);
    if (done == text.size()) return true;
    // A line cut short is no line: the file ends after the last whole one.
    if (end_ >= 0 && done != kept && ::ftruncate(fd_, static_cast<off_t>(end_)) == 0) ::lseek(fd_, end_, SEEK_SET);
    const char* what = host::is_disk_full(why) ? "disk full" : why == EFBIG ? "the file size limit was reached" : std::strerror(why);
    // The text from `kept` on begins with the first line that was lost, so its time is the one
    // reported after "after".
    std::string text_error = std::string(what) + " after " + line_seconds(std::string_view(text).substr(kept)) +
                             "; the file holds " + std::to_string(lines_) + " whole lines";
    if (lines_ > 0) text_error += ", up to " + line_seconds(last_line_);
    error_ = text_error;
    return false;
}

std::string LogWriter::error() const {
    std::lock_guard lock(const_cast<std::mutex&>(write_mutex_));
    if (!failed()) return {};
    return error_.empty() ? "could not write the log" : error_;
}

// Belongs to the posting thread, as batch_ and finished_ are used without a lock. The partial
// batch is pushed before close(), because a closed queue drops items; the workers then empty the
// queue and end, and only after the joins is the stream checked. A second call just returns the
// result again.
bool LogWriter::finish() {
    if (!finished_) {
        finished_ = true;
        if (!batch_.items.empty()) queue_.push(std::move(batch_));
        batch_.items.clear();
        queue_.close();
        for (std::thread& t : threads_) t.join();
        if (!failed() && (std::fflush(file_) != 0 || std::ferror(file_))) {
            std::lock_guard lock(write_mutex_);
            if (error_.empty()) error_ = std::string("could not write the log (") + std::strerror(errno) + ")";
            failed_.store(true);
        }
    }
    return !failed();
}

}  // namespace zox
