// The capture's event log: one JSON object per line.
//
//   {"ms":14.285,"frame":1,"pos":null,"row":null,"event":"frame","mode":"13h","hash":"00c0ffee12345678"}
//   {"ms":5.001,"frame":0,"pos":null,"row":null,"event":"mode","mode":"13h"}
//   {"ms":9.000,"frame":0,"pos":0,"row":3,"event":"open","name":"MULBA000.ZOX"}
//   {"ms":96124.003,"frame":6728,"pos":24,"row":8,"event":"scene","name":"web_cube"}
//   {"ms":240013.571,"frame":16801,"pos":31,"row":2,"event":"exit","status":0}
//
// `ms` is emulated time in milliseconds (three decimals, truncated from nanoseconds),
// `frame` the number of frames scanned out so far (for a frame event: its own number),
// `pos` and `row` the song state at that time, null while no song plays.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "frontends/capture_frame.h"
#include "frontends/capture_queue.h"

namespace zox::capture {

using SongState = std::optional<std::pair<uint16_t, uint16_t>>;

// JSON string contents for `text`: quotes, backslashes and control characters escaped;
// bytes that are not valid UTF-8 become U+FFFD.
std::string json_escape(std::string_view text);

class EventLog {
public:
    // Writes to `file` (not owned; the caller closes it).
    explicit EventLog(std::FILE* file) : file_(file) {}

    void frame(int64_t ns, int64_t frame, SongState song, std::string_view mode, uint64_t hash);
    void mode_set(int64_t ns, int64_t frame, SongState song, uint8_t bios_mode);
    void open(int64_t ns, int64_t frame, SongState song, std::string_view name);
    void scene(int64_t ns, int64_t frame, SongState song, std::string_view name);
    void exit(int64_t ns, int64_t frame, SongState song, int status);

    // Formats the common head of a line: {"ms":...,"frame":...,"pos":...,"row":...,"event":"<event>"
    static std::string head(int64_t ns, int64_t frame, SongState song, std::string_view event);

private:
    void line(const std::string& text);
    std::FILE* file_;
};

// The log written on a worker thread. The machine's thread posts each line's work with the
// numbers it needs (a frame's picture is a shared copy); the worker hashes the pictures,
// formats the lines and writes them, in the order they were posted.
class LogWriter {
public:
    // Writes to `file` (not owned; the caller closes it).
    explicit LogWriter(std::FILE* file);
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Blocks while the queue is full. Work is handed over in batches, so that the worker
    // is not woken for every line.
    void post(std::function<void(EventLog&)> work);
    // A frame event; its hash is worked out on the worker.
    void frame(int64_t ns, int64_t number, SongState song, SharedFrame picture);
    // Waits for every posted line and flushes the file. False when anything failed to write.
    bool finish();
    // True once a write failed (from any thread).
    bool failed() const { return failed_.load(); }

private:
    using Work = std::function<void(EventLog&)>;
    static constexpr size_t kBatch = 32;
    void work();

    std::FILE* file_;
    EventLog log_;
    std::vector<Work> batch_;  // posted, not yet handed over
    BoundedQueue<std::vector<Work>> queue_;
    std::atomic<bool> failed_{false};
    std::thread thread_;
    bool finished_ = false;
    // Worker only: the last picture hashed, and its hash.
    SharedFrame hashed_;
    uint64_t hash_ = 0;
};

}  // namespace zox::capture
