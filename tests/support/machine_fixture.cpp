/*
 * Runs a program on an offline machine while a Recorder copies down what it shows, and swaps a
 * scripted player in for the music module. A ScriptedSong installs itself in the globals MP and
 * info when built and puts the old values back when destroyed, so it must outlive the run that
 * queries it. The player's callbacks are static and reach the object through g_song. They charge
 * their cost to the current machine, so they work only inside a run.
 */
#include "support/machine_fixture.h"

#include <stdexcept>

#include "demo/midas2.h"

namespace zox::testing {

void Recorder::on_frame(const Machine&, const Frame& f) {
    FrameRecord r;
    r.number = f.number;
    r.time_ns = f.time_ns;
    r.mode = f.mode;
    r.width = f.width;
    r.height = f.height;
    r.hash = hasher.hash(f);
    if (keep_pixels) {
        r.pixels.assign(f.pixels, f.pixels + static_cast<size_t>(f.width) * f.height);
        r.palette.assign(f.palette, f.palette + 768);
    }
    frames.push_back(std::move(r));
}

// count is in stereo pairs, so a count of 100 appends 200 samples.
void Recorder::on_audio(const Machine&, const int16_t* s, int count) { audio.insert(audio.end(), s, s + 2 * count); }
void Recorder::on_mode_set(const Machine&, uint8_t mode) { modes.push_back(mode); }
void Recorder::on_file_open(const Machine&, std::string_view name, bool) { opened.emplace_back(name); }
void Recorder::on_console(const Machine&, int stream, std::string_view text) { (stream == 2 ? err : out) += text; }
void Recorder::on_clear_screen(const Machine&) { ++clears; }

Outcome run_offline(const std::function<void()>& program, MachineConfig config, bool keep_pixels) {
    Outcome o;
    o.rec.keep_pixels = keep_pixels;
    config.pacing = Pacing::Offline;
    config.listener = &o.rec;
    o.result = run_program(config, program);
    return o;
}

namespace {
ScriptedSong* g_song = nullptr;
}

ScriptedSong::ScriptedSong(Script script) : script_(std::move(script)) {
    // Checked before any global is touched: a constructor that throws gets no destructor call, so
    // the first song stays installed.
    if (g_song) throw std::logic_error("only one scripted song at a time");
    g_song = this;
    player_.GetInformation = &ScriptedSong::get_information;
    player_.SetMasterVolume = &ScriptedSong::set_master_volume;
    record_.numChannels = 4;
    record_.chans = chans_;
    saved_mp_ = MP;
    saved_info_ = info;
    MP = &player_;
    info = &record_;
}

ScriptedSong::~ScriptedSong() {
    MP = saved_mp_;
    info = saved_info_;
    g_song = nullptr;
}

int ScriptedSong::get_information(mpInformation* record) {
    ScriptedSong& s = *g_song;
    Machine& m = current_machine();
    // The script sees the call number before it is raised, so the first query is call 0, and the
    // time before this query's own cost is added.
    const auto [pos, row] = s.script_(s.calls_++, m.now_ns());
    m.advance(m.config().costs.song_query_ns);
    record->pos = pos;
    record->row = row;
    record->pattern = pos;
    return 0;
}

int ScriptedSong::set_master_volume(uint16_t volume) {
    g_song->volumes.push_back(volume);
    current_machine().advance(current_machine().config().costs.port_ns);
    return 0;
}

ScriptedSong::Script ScriptedSong::fixed(uint16_t pos, uint16_t row) {
    return [pos, row](int64_t, int64_t) { return std::make_pair(pos, row); };
}

ScriptedSong::Script ScriptedSong::timed(int64_t ns_per_row, uint16_t start_pos) {
    return [ns_per_row, start_pos](int64_t, int64_t now) {
        // With 1000 ns a row and start_pos 2, time 130000 gives 130 rows: position 2 + 130 / 64 =
        // 4, row 130 % 64 = 2. ns_per_row must not be 0.
        const int64_t rows = now / ns_per_row;
        return std::make_pair(static_cast<uint16_t>(start_pos + rows / 64), static_cast<uint16_t>(rows % 64));
    };
}

}  // namespace zox::testing
