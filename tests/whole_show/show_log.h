// What a whole show did, frame by frame: the song state, the display start address, the
// picture's brightness, and the events (mode sets, files opened).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/frame_hasher.h"
#include "platform/machine.h"

namespace whole_show {

struct Event {
    int64_t frame;              // frames scanned before it
    std::string kind;           // "mode" or "open"
    std::string what;           // the mode ("13h", "03h") or the file's name
    std::optional<uint16_t> pos, row;
};

struct FrameInfo {
    uint64_t hash;
    zox::VideoMode mode;
    uint16_t start;     // the CRTC start address it was scanned with
    uint32_t brightness;  // sum of the palette's components over the pixels' colours used
    bool any_logo;      // pixels of the logo's shades 240..253 on screen
};

struct ShowLog : zox::Listener {
    std::vector<Event> events;
    std::vector<FrameInfo> frames;
    std::vector<int16_t> audio;
    std::string out, err;
    std::vector<std::string> screen;  // the text screen at the end, 25 rows of code page 437
    zox::FrameHasher hasher;

    void on_frame(const zox::Machine& m, const zox::Frame& f) override;
    void on_audio(const zox::Machine&, const int16_t* s, int count) override;
    void on_mode_set(const zox::Machine& m, uint8_t mode) override;
    void on_file_open(const zox::Machine& m, std::string_view name, bool found) override;
    void on_console(const zox::Machine&, int stream, std::string_view text) override;
    void on_exit(const zox::Machine& m, int status) override;

    const Event* find(const std::string& kind, const std::string& what, size_t nth = 0) const;
};

struct Show {
    zox::RunResult result;
    ShowLog log;
};

// Runs the whole demo offline on `data_dir`; with `replay_to_ns`, unheard up to that time.
Show run_show(const std::filesystem::path& data_dir, int64_t max_seconds = 900, int64_t replay_to_ns = 0);

}  // namespace whole_show
