// The event log, the capture's and the page's: one JSON object per line.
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
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "frontends/common/frame_copy.h"
#include "frontends/common/bounded_queue.h"

namespace zox {

// JSON string contents for `text`: quotes, backslashes and control characters escaped;
// bytes that are not valid UTF-8 become U+FFFD.
std::string json_escape(std::string_view text);

class EventLog {
public:
    // Writes to `file` (not owned; the caller closes it).
    explicit EventLog(std::FILE* file) : file_(file) {}
    // Appends the lines to `text` instead (not owned).
    explicit EventLog(std::string* text) : text_(text) {}

    void frame(int64_t ns, int64_t frame, SongState song, std::string_view mode, uint64_t hash);
    void mode_set(int64_t ns, int64_t frame, SongState song, uint8_t bios_mode);
    void open(int64_t ns, int64_t frame, SongState song, std::string_view name);
    void scene(int64_t ns, int64_t frame, SongState song, std::string_view name);
    void exit(int64_t ns, int64_t frame, SongState song, int status);

    // Formats the common head of a line: {"ms":...,"frame":...,"pos":...,"row":...,"event":"<event>"
    static std::string head(int64_t ns, int64_t frame, SongState song, std::string_view event);

private:
    void line(const std::string& text);
    std::FILE* file_ = nullptr;
    std::string* text_ = nullptr;
};

// The log written by worker threads. The machine's thread posts each line with the numbers
// it needs (a frame's picture is a shared copy) and hands them over in batches of
// consecutive lines. Each worker takes the next batch, hashes its pictures and formats its
// lines into text of its own; the batches' texts are written in the order they were
// posted, whichever worker finishes first. So the file is the same, byte for byte, with
// any number of workers.
//
// Each batch goes straight to the file as it is written, so the file only ever ends
// between lines: when the disk fills, the line cut short is taken off again, and a
// process killed at any moment leaves the lines written so far.
class LogWriter {
public:
    // Writes to `file` (not owned; the caller closes it), with `workers` threads.
    explicit LogWriter(std::FILE* file, int workers = default_workers());
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Blocks while the queue is full.
    void post(std::function<void(EventLog&)> work);
    // A frame event; its hash is worked out on a worker.
    void frame(int64_t ns, int64_t number, SongState song, SharedFrame picture);
    // Waits for every posted line and flushes the file. False when anything failed to write.
    bool finish();
    // True once a write failed (from any thread).
    bool failed() const { return failed_.load(); }
    // What went wrong and what the file holds: "disk full after 74.3 s; the file holds
    // 5203 whole lines, up to 74.3 s". Empty while nothing failed.
    std::string error() const;

    // A quarter of the processor's cores, from one to four: hashing a changed picture
    // costs about half of what the machine spends on a frame.
    static int default_workers();

private:
    using Work = std::function<void(EventLog&)>;
    // One line: a frame (with its picture) or another event's work.
    struct Item {
        int64_t ns = 0, number = 0;
        SongState song;
        SharedFrame picture;
        Work work;
    };
    struct Batch {
        uint64_t seq = 0;
        std::vector<Item> items;
    };
    static constexpr size_t kBatch = 16;
    void add(Item item);
    void work();
    // Writes `text` as batch `seq` once every batch before it is written.
    void write_in_order(uint64_t seq, std::string text);
    // Writes `text` to the file; false when it did not all reach it.
    bool write_text(const std::string& text);

    std::FILE* file_;
    int fd_ = -1;          // the file's descriptor, written directly; -1: through the stream
    int64_t end_ = -1;     // where the whole lines end in the file, or -1 when it cannot be cut
    int64_t lines_ = 0;    // whole lines written
    std::string last_line_;  // the last whole line written
    std::string error_;    // under write_mutex_
    Batch batch_;  // posted, not yet handed over
    BoundedQueue<Batch> queue_;
    std::atomic<bool> failed_{false};
    std::mutex write_mutex_;
    std::map<uint64_t, std::string> done_;  // formatted batches waiting for an earlier one
    uint64_t next_write_ = 0;
    std::vector<std::thread> threads_;
    bool finished_ = false;
};

}  // namespace zox
