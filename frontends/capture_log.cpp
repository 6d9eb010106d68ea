/*
 * Turns capture events into JSON lines and writes them from a worker thread. Posted jobs collect
 * in a batch on the caller's side, pass through a bounded queue, and run in order against the one
 * EventLog, which builds each line from a shared head plus the event's own fields. A write error
 * sets a sticky flag: later jobs are discarded, though the queue is still drained. The file must
 * stay open until finish() or the destructor has returned.
 */
#include "frontends/capture_log.h"

#include <cinttypes>

namespace zox::capture {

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
            // The length is checked first, so the continuation bytes read below lie inside the
            // text.
            bool ok = len > 0 && i + len <= n;
            for (int k = 1; ok && k < len; ++k) ok = (s[i + k] & 0xC0) == 0x80;
            if (ok && len == 3) {
                const unsigned c1 = s[i + 1];
                // E0 followed by less than A0 is an overlong form; ED followed by A0 or more is a
                // surrogate.
                ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
            }
            if (ok && len == 4) {
                const unsigned c1 = s[i + 1];
                // F0 below 90 is overlong, and F4 from 90 up lies past U+10FFFF.
                ok = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
            }
            if (ok) {
                out.append(text.substr(i, len));
                i += len;
            } else {
                out += "\xEF\xBF\xBD";
                // Only one byte is skipped, so a cut-off E2 82 at the end gives two replacement
                // characters.
                ++i;
            }
        }
    }
    return out;
}

std::string EventLog::head(int64_t ns, int64_t frame, SongState song, std::string_view event) {
    char buf[160];
    // Integer arithmetic throughout: 14285714 ns gives 14285 us, printed as 14.285.
    const int64_t us = ns / 1000;
    int n = std::snprintf(buf, sizeof buf, "{\"ms\":%" PRId64 ".%03d,\"frame\":%" PRId64 ",", us / 1000,
                          static_cast<int>(us % 1000), frame);
    if (song)
        n += std::snprintf(buf + n, sizeof buf - n, "\"pos\":%u,\"row\":%u,", unsigned{song->first}, unsigned{song->second});
    else
        n += std::snprintf(buf + n, sizeof buf - n, "\"pos\":null,\"row\":null,");
    std::string out(buf, static_cast<size_t>(n));
    out += "\"event\":\"";
    // Goes in unescaped, so the event must be plain text.
    out += event;
    out += '"';
    return out;
}

void EventLog::line(const std::string& text) {
    // The result is not checked here; the stream's error flag keeps a failure for LogWriter to
    // find.
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fputc('\n', file_);
}

void EventLog::frame(int64_t ns, int64_t frame, SongState song, std::string_view mode, uint64_t hash) {
    char buf[64];
    // The text starts with the quote that closes the mode. The hash is a string because many JSON
    // readers would round a 64-bit number.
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

}  // namespace zox::capture

namespace zox::capture {

LogWriter::LogWriter(std::FILE* file) : file_(file), log_(file), queue_(8) {
    // Started in the body, when every member is initialised, since the worker uses them at once.
    thread_ = std::thread([this] { work(); });
}

LogWriter::~LogWriter() { finish(); }

void LogWriter::post(std::function<void(EventLog&)> work) {
    // No lock guards the batch, so posting and finish() belong to one thread.
    batch_.push_back(std::move(work));
    if (batch_.size() >= kBatch) {
        queue_.push(std::move(batch_));
        batch_.clear();
        batch_.reserve(kBatch);
    }
}

void LogWriter::frame(int64_t ns, int64_t number, SongState song, SharedFrame picture) {
    post([this, ns, number, song, picture = std::move(picture)](EventLog& log) {
        if (picture != hashed_) {
            hash_ = picture->view().hash();
            // Holding the reference keeps the picture alive, so an equal pointer really means the
            // same picture.
            hashed_ = picture;
        }
        log.frame(ns, number, song, video_mode_name(picture->mode), hash_);
    });
}

void LogWriter::work() {
    while (auto batch = queue_.pop()) {
        for (Work& job : *batch) {
            // Only this batch is left; popping goes on, so a poster waiting on a full queue is
            // released.
            if (failed()) break;  // drain without writing after the first failure
            job(log_);
            if (std::ferror(file_)) failed_.store(true);
        }
    }
    hashed_.reset();
}

bool LogWriter::finish() {
    if (!finished_) {
        finished_ = true;
        // After 70 posts, two batches of 32 have gone and the last 6 leave here, before the queue
        // closes.
        if (!batch_.empty()) queue_.push(std::move(batch_));
        batch_.clear();
        queue_.close();
        thread_.join();
        // Buffered output may fail only when flushed; after the join nothing else writes to the
        // file.
        if (!failed() && (std::fflush(file_) != 0 || std::ferror(file_))) failed_.store(true);
    }
    return !failed();
}

}  // namespace zox::capture
