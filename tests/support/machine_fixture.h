// Running small programs on a fresh offline machine, and a scripted song for scene tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/frame_hasher.h"
#include "platform/machine.h"
#include "platform/midas.h"

namespace zox::testing {

struct FrameRecord {
    int64_t number = 0;
    int64_t time_ns = 0;
    VideoMode mode = VideoMode::Mode13h;
    int width = 0, height = 0;
    uint64_t hash = 0;
    std::vector<uint8_t> pixels;   // palette indices, kept only with keep_pixels
    std::vector<uint8_t> palette;  // 768 bytes of 8-bit RGB, kept only with keep_pixels
};

// Everything a run showed: frames, console text (UTF-8), sound, mode sets, opened files.
struct Recorder : Listener {
    bool keep_pixels = false;
    std::vector<FrameRecord> frames;
    std::string out, err;
    std::vector<int16_t> audio;  // interleaved stereo
    std::vector<uint8_t> modes;
    std::vector<std::string> opened;
    int clears = 0;
    FrameHasher hasher;

    void on_frame(const Machine&, const Frame& f) override;
    void on_audio(const Machine&, const int16_t* s, int count) override;
    void on_mode_set(const Machine&, uint8_t mode) override;
    void on_file_open(const Machine&, std::string_view name, bool found) override;
    void on_console(const Machine&, int stream, std::string_view text) override;
    void on_clear_screen(const Machine&) override;
};

struct Outcome {
    RunResult result;
    Recorder rec;
};

// Runs `program` offline on a fresh machine. The config's listener is replaced by the
// outcome's recorder.
Outcome run_offline(const std::function<void()>& program, MachineConfig config = {},
                    bool keep_pixels = false);

// A song that reports positions and rows from a script instead of a module. While it
// lives, MP points at its player and the demo's `info` at its record; each query costs the
// machine's song_query_ns, so waits on it advance emulated time.
class ScriptedSong {
public:
    // script(call_index, now_ns) -> (pos, row)
    using Script = std::function<std::pair<uint16_t, uint16_t>(int64_t call, int64_t now_ns)>;
    explicit ScriptedSong(Script script);
    ~ScriptedSong();
    ScriptedSong(const ScriptedSong&) = delete;
    ScriptedSong& operator=(const ScriptedSong&) = delete;

    int64_t calls() const { return calls_; }
    std::vector<uint16_t> volumes;  // every SetMasterVolume argument, in order

    // A script that holds (pos, row) forever.
    static Script fixed(uint16_t pos, uint16_t row);
    // A script that advances one row every `ns_per_row` of emulated time, 64 rows a position.
    static Script timed(int64_t ns_per_row, uint16_t start_pos = 0);

private:
    static int get_information(mpInformation* record);
    static int set_master_volume(uint16_t volume);
    Script script_;
    int64_t calls_ = 0;
    ModulePlayer player_{};
    mpInformation record_{};
    mpChanInfo chans_[32]{};
    ModulePlayer* saved_mp_ = nullptr;
    mpInformation* saved_info_ = nullptr;
};

}  // namespace zox::testing
