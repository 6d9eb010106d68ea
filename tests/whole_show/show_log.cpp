/*
 * Records a run of the show for the tests to examine. `run_show` puts the address of its own log
 * into the machine's configuration, so the callbacks fill that log while `run_program` is at work.
 * Frames, sound, events and console text are appended as they come, and the text screen is copied
 * at exit. The tests read the log after the run has returned.
 */
#include "whole_show/show_log.h"

#include "demo/zox_mulb.h"
#include "platform/textmode.h"
#include "platform/vga.h"

namespace whole_show {

void ShowLog::on_frame(const zox::Machine& m, const zox::Frame& f) {
    FrameInfo i{};
    i.hash = hasher.hash(f);
    i.mode = f.mode;
    i.start = m.vga().start_address();
    bool used[256] = {};
    const size_t n = static_cast<size_t>(f.width) * f.height;
    // Marks the colours in use first, so that a colour counts once in the brightness, whether one
    // pixel or thousands have it.
    for (size_t k = 0; k < n; ++k) used[f.pixels[k]] = true;
    for (int c = 0; c < 256; ++c)
        if (used[c]) i.brightness += f.palette[c * 3] + f.palette[c * 3 + 1] + f.palette[c * 3 + 2];
    if (f.mode == zox::VideoMode::Mode13h)
        for (int c = 240; c <= 253; ++c) i.any_logo = i.any_logo || used[c];
    frames.push_back(i);
}

// `count` is in pairs of values: 630 append 1,260.
void ShowLog::on_audio(const zox::Machine&, const int16_t* s, int count) { audio.insert(audio.end(), s, s + 2 * count); }

void ShowLog::on_mode_set(const zox::Machine& m, uint8_t mode) {
    const auto song = m.song_state();
    events.push_back({m.frames_scanned(), "mode", mode == 0x13 ? "13h" : "03h",
                      song ? std::optional<uint16_t>(song->first) : std::nullopt,
                      song ? std::optional<uint16_t>(song->second) : std::nullopt});
}

void ShowLog::on_file_open(const zox::Machine& m, std::string_view name, bool) {
    const auto song = m.song_state();
    events.push_back({m.frames_scanned(), "open", std::string(name),
                      song ? std::optional<uint16_t>(song->first) : std::nullopt,
                      song ? std::optional<uint16_t>(song->second) : std::nullopt});
}

void ShowLog::on_console(const zox::Machine&, int stream, std::string_view text) { (stream == 2 ? err : out) += text; }

void ShowLog::on_exit(const zox::Machine& m, int) {
    for (int r = 0; r < zox::TextConsole::kRows; ++r) {
        std::string row;
        for (int c = 0; c < zox::TextConsole::kColumns; ++c) row += static_cast<char>(m.text().char_at(r, c));
        screen.push_back(row);
    }
}

const Event* ShowLog::find(const std::string& kind, const std::string& what, size_t nth) const {
    // `nth--` comes last in the condition, so it counts down on full matches alone: with `nth` 1
    // the first match is passed over and the second returned.
    for (const auto& e : events)
        if (e.kind == kind && e.what == what && nth-- == 0) return &e;
    return nullptr;
}

Show run_show(const std::filesystem::path& data_dir, int64_t max_seconds, int64_t replay_to_ns) {
    Show s;
    zox::MachineConfig config;
    config.current_dir = data_dir;
    config.listener = &s.log;
    config.max_ns = max_seconds * 1'000'000'000;
    config.replay_to_ns = replay_to_ns;
    s.result = zox::run_program(config, zox_mulb_main);
    return s;
}

}  // namespace whole_show
