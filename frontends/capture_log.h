// The capture's event log: one JSON object per line.
//
//   {"ms":14.285,"frame":1,"pos":null,"row":null,"event":"frame","mode":"13h","hash":"00c0ffee12345678"}
//   {"ms":5.001,"frame":0,"pos":null,"row":null,"event":"mode","mode":"13h"}
//   {"ms":9.000,"frame":0,"pos":0,"row":3,"event":"open","name":"MULBA000.ZOX"}
//   {"ms":240013.571,"frame":16801,"pos":31,"row":2,"event":"exit","status":0}
//
// `ms` is emulated time in milliseconds (three decimals, truncated from nanoseconds),
// `frame` the number of frames scanned out so far (for a frame event: its own number),
// `pos` and `row` the song state at that time, null while no song plays.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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
    void exit(int64_t ns, int64_t frame, SongState song, int status);

    // Formats the common head of a line: {"ms":...,"frame":...,"pos":...,"row":...,"event":"<event>"
    static std::string head(int64_t ns, int64_t frame, SongState song, std::string_view event);

private:
    void line(const std::string& text);
    std::FILE* file_;
};

}  // namespace zox::capture
