// The show in a browser: the machine runs inside the page, on the page's own thread.
//
// The demo is one long call with a deep stack, as on DOS. Built with asyncify, the machine
// hands the browser its event loop back at a retrace (emscripten_sleep unwinds the whole
// stack and rewinds it later), so the page never freezes and no part of the demo or the
// machine has to be written as steps.
//
// Two runs, called from zox-page.js:
// - zox_live: true speed, paced by the sound. Every retrace period's sound goes to the
//   page's AudioWorklet a few periods early (audio_lead_frames), and the machine waits
//   whenever it is further ahead of what the listener hears than that lead. Without sound
//   it is paced by the page's clock. Each frame goes to the canvas as it is scanned out.
// - zox_offline: full speed, silent, with the recording machine's log (the same lines and
//   hashes as `zoxmulb-capture --log`). It gives the page back its event loop every few
//   tens of milliseconds and shows the newest frame then.
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <optional>
#include <vector>

#include "demo/zox_mulb.h"
#include "frontends/common/event_log.h"
#include "frontends/common/exit_status.h"
#include "platform/frame_hasher.h"
#include "platform/machine.h"

// The page's side (zox-page.js puts these on the module).
EM_JS(void, page_present, (const uint8_t* rgba, int width, int height), { Module.zoxPresent(rgba, width, height); });
EM_JS(void, page_audio, (const int16_t* samples, int count), { Module.zoxAudio(samples, count); });
// How many stereo samples the page has taken and the listener has not heard yet, or -1 when
// the page plays no sound.
EM_JS(double, page_audio_queued, (), { return Module.zoxAudioQueued(); });
// The output latency of the sound path, in samples.
EM_JS(double, page_audio_latency, (), { return Module.zoxAudioLatency(); });
// Returns once no more than `target` samples wait to be heard.
EM_ASYNC_JS(void, page_wait_audio, (double target), { await Module.zoxWaitAudio(target); });
EM_JS(int, page_paused, (), { return Module.zoxPaused() ? 1 : 0; });
// Gives the page its event loop back for a moment: a message-channel task, which, unlike a
// timer, the browser does not hold back by a few milliseconds.
EM_ASYNC_JS(void, page_yield, (), { await Module.zoxYield(); });
EM_JS(void, page_console, (int stream, const char* text, int length), {
    Module.zoxConsole(stream, UTF8ToString(text, length));
});

namespace {

using namespace zox;

// A retrace period's sound is handed over this many periods before it is due (114 ms),
// room for the page's timers and the output's own latency.
constexpr int kLeadFrames = 8;
// The offline run gives the page its event loop back this often (host milliseconds).
constexpr double kOfflineSliceMs = 40;

int64_t g_on_screen_ns = 0;  // the emulated time of the frame the live page shows

// Hands a scanned frame to the canvas: the picture as RGBA, converted straight from the
// machine's frame during the listener's call (the canvas copies it, nothing is kept).
class Presenter {
public:
    void present(const Frame& f) {
        uint32_t colour[256];
        for (int i = 0; i < 256; ++i)
            colour[i] = f.palette[i * 3] | f.palette[i * 3 + 1] << 8 | f.palette[i * 3 + 2] << 16 | 0xFF000000u;
        const size_t n = static_cast<size_t>(f.width) * static_cast<size_t>(f.height);
        rgba_.resize(n);
        for (size_t i = 0; i < n; ++i) rgba_[i] = colour[f.pixels[i]];
        page_present(reinterpret_cast<const uint8_t*>(rgba_.data()), f.width, f.height);
    }

private:
    std::vector<uint32_t> rgba_;
};

class Console : public Listener {
public:
    void on_console(const Machine&, int stream, std::string_view text) override {
        page_console(stream, text.data(), static_cast<int>(text.size()));
    }
};

class LiveListener : public Console {
public:
    void on_frame(const Machine& m, const Frame& f) override {
        g_on_screen_ns = f.time_ns;
        picture_.present(f);
        hold_while_paused();
        pace(m, f);
    }

    void on_audio(const Machine&, const int16_t* samples, int count) override { page_audio(samples, count); }

private:
    void hold_while_paused() {
        if (!page_paused()) return;
        const double from = emscripten_get_now();
        while (page_paused()) emscripten_sleep(30);
        clock_start_ms_ += emscripten_get_now() - from;
    }

    // Waits until the listener is about to hear this frame's sound: the machine then holds
    // kLeadFrames periods more than the output still has to play.
    void pace(const Machine& m, const Frame& f) {
        const double queued = page_audio_queued();
        if (queued >= 0) {
            const double target = std::max(kLeadFrames * kSamplesPerFrame - page_audio_latency(), double{kSamplesPerFrame});
            if (queued > target) page_wait_audio(target);
            return;
        }
        // No sound: the page's clock.
        if (clock_start_ms_ < 0) clock_start_ms_ = emscripten_get_now() - f.time_ns / 1e6;
        const double ahead = clock_start_ms_ + f.time_ns / 1e6 - emscripten_get_now();
        if (ahead >= 1) emscripten_sleep(static_cast<unsigned>(ahead));
    }

    Presenter picture_;
    double clock_start_ms_ = -1;
};

class OfflineListener : public Console {
public:
    explicit OfflineListener(std::FILE* file) : log(file) {}

    EventLog log;
    FrameHasher hasher_;
    int64_t exit_ns = 0, exit_frames = 0;
    SongState exit_song;

    void on_frame(const Machine& m, const Frame& f) override {
        log.frame(f.time_ns, f.number, m.song_state(f.time_ns), video_mode_name(f.mode), hasher_.hash(f));
        if (emscripten_get_now() - slice_start_ >= kOfflineSliceMs) {
            picture_.present(f);
            page_yield();
            slice_start_ = emscripten_get_now();
        }
    }
    void on_mode_set(const Machine& m, uint8_t mode) override {
        log.mode_set(m.now_ns(), m.frames_scanned(), m.song_state(), mode);
    }
    void on_file_open(const Machine& m, std::string_view name, bool found) override {
        if (found) log.open(m.now_ns(), m.frames_scanned(), m.song_state(), name);
    }
    void on_scene(const Machine& m, std::string_view name) override {
        log.scene(m.now_ns(), m.frames_scanned(), m.song_state(), name);
    }
    void on_exit(const Machine& m, int) override {
        exit_ns = m.now_ns();
        exit_frames = m.frames_scanned();
        exit_song = m.song_state(exit_ns);
    }

private:
    Presenter picture_;
    double slice_start_ = emscripten_get_now();
};

// A fault of the machine itself (not the show's own exit): said on the console, with the
// status the desktop programs end with then.
int machine_fault(const std::exception& e) {
    const std::string text = std::string("zoxmulb: the machine stopped: ") + e.what() + "\n";
    page_console(2, text.data(), static_cast<int>(text.size()));
    return kMachineFaultStatus;
}

// The run that finds the scenes: nothing is shown or hashed, the page's event loop gets its
// turns as in the offline run.
class SceneListener : public Listener {
public:
    std::string json = "[";
    int64_t last_frame_ns = 0;

    void on_frame(const Machine&, const Frame& f) override {
        last_frame_ns = f.time_ns;
        if (emscripten_get_now() - slice_start_ >= kOfflineSliceMs) {
            page_yield();
            slice_start_ = emscripten_get_now();
        }
    }
    void on_scene(const Machine& m, std::string_view name) override {
        if (json.size() > 1) json += ',';
        json += "{\"name\":\"" + json_escape(name) + "\",\"ms\":" + std::to_string(m.now_ns() / 1'000'000) + "}";
    }

private:
    double slice_start_ = emscripten_get_now();
};

std::string g_scenes;

MachineConfig show_config(Listener& listener) {
    MachineConfig config;
    config.pacing = Pacing::Offline;  // the web listeners pace the machine themselves
    config.current_dir = "/data";
    config.listener = &listener;
    return config;
}

char* g_log = nullptr;
size_t g_log_size = 0;

}  // namespace

extern "C" {

// Plays the show at true speed from `start_ms` of emulated time on (reached by replaying the
// show unheard from power-on); `with_sound` when the page has an audio output.
EMSCRIPTEN_KEEPALIVE int zox_live(int with_sound, double start_ms) {
    LiveListener listener;
    MachineConfig config = show_config(listener);
    if (with_sound) config.audio_lead_frames = kLeadFrames;
    config.replay_to_ns = static_cast<int64_t>(start_ms * 1e6);
    g_on_screen_ns = config.replay_to_ns;
    try {
        return run_program(config, [] { zox_mulb_main(); }).status;
    } catch (const std::exception& e) {
        return machine_fault(e);
    }
}

// Runs the show offline; its log is then zox_log_data() / zox_log_size().
EMSCRIPTEN_KEEPALIVE int zox_offline() {
    std::free(g_log);
    g_log = nullptr;
    g_log_size = 0;
    std::FILE* file = open_memstream(&g_log, &g_log_size);
    if (!file) return kMachineFaultStatus;
    int status;
    try {
        OfflineListener listener(file);
        const RunResult result = run_program(show_config(listener), [] { zox_mulb_main(); });
        status = result.timed_out ? kTimedOutStatus : result.status;
        listener.log.exit(listener.exit_ns, listener.exit_frames, listener.exit_song, status);
    } catch (const std::exception& e) {
        status = machine_fault(e);
    }
    std::fclose(file);
    return status;
}

// Ends the live run at its next touch of the machine (for a seek: a new run replays to it).
EMSCRIPTEN_KEEPALIVE void zox_power_off() { request_power_off(); }

// The emulated time of the frame on screen, in milliseconds.
EMSCRIPTEN_KEEPALIVE double zox_on_screen_ms() { return static_cast<double>(g_on_screen_ns) / 1e6; }

// Runs the show once unseen for its scenes; zox_scenes() is then a JSON object:
// {"scenes":[{"name":"intro","ms":0},...],"length_ms":180757}.
EMSCRIPTEN_KEEPALIVE int zox_find_scenes() {
    SceneListener listener;
    int status;
    try {
        status = run_program(show_config(listener), [] { zox_mulb_main(); }).status;
    } catch (const std::exception& e) {
        status = machine_fault(e);
    }
    g_scenes = "{\"scenes\":" + listener.json + "],\"length_ms\":" + std::to_string(listener.last_frame_ns / 1'000'000) + "}";
    return status;
}
EMSCRIPTEN_KEEPALIVE const char* zox_scenes() { return g_scenes.c_str(); }

EMSCRIPTEN_KEEPALIVE const char* zox_log_data() { return g_log; }
EMSCRIPTEN_KEEPALIVE int zox_log_size() { return static_cast<int>(g_log_size); }

}  // extern "C"

int main() { return 0; }
