#include "platform/machine.h"

#ifdef ZOX_XXHASH_INLINE
// In the browser and on Windows: the portable XXH3, inlined (the same hash values).
#define XXH_INLINE_ALL
#include <xxhash.h>
#define XXH3_64bits_dispatch XXH3_64bits
#else
#include <xxh_x86dispatch.h>
#endif

#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/host.h"
#include "platform/textmode.h"
#include "platform/vga.h"

namespace zox {

namespace {

std::mutex g_machine_mutex;

int64_t host_now_ns() {
    return host::steady_now_ns();
}

}  // namespace

Machine* detail::g_running_machine = nullptr;

void detail::no_machine_running() { throw std::logic_error("no machine is running"); }

const char* video_mode_name(VideoMode mode) {
    switch (mode) {
    case VideoMode::Mode13h: return "13h";
    case VideoMode::Unchained: return "unchained";
    case VideoMode::Text: return "text";
    }
    return "?";
}

namespace {

// A palette as one word per entry: R | G << 8 | B << 16.
void colour_words(const uint8_t* palette, uint64_t* colour) {
    for (int i = 0; i < 256; ++i)
        colour[i] = palette[i * 3] | (palette[i * 3 + 1] << 8) | (static_cast<uint64_t>(palette[i * 3 + 2]) << 16);
}

// Writes the colours of pixels in[0..7] as 24 bytes of RGB, with three word stores.
inline void pack8(const uint64_t* colour, const uint8_t* in, uint8_t* out) {
    const uint64_t c0 = colour[in[0]], c1 = colour[in[1]], c2 = colour[in[2]], c3 = colour[in[3]];
    const uint64_t c4 = colour[in[4]], c5 = colour[in[5]], c6 = colour[in[6]], c7 = colour[in[7]];
    const uint64_t w0 = c0 | c1 << 24 | c2 << 48;
    const uint64_t w1 = c2 >> 16 | c3 << 8 | c4 << 32 | c5 << 56;
    const uint64_t w2 = c5 >> 8 | c6 << 16 | c7 << 40;
    std::memcpy(out, &w0, 8);
    std::memcpy(out + 8, &w1, 8);
    std::memcpy(out + 16, &w2, 8);
}

inline void pack1(const uint64_t* colour, uint8_t in, uint8_t* out) {
    out[0] = static_cast<uint8_t>(colour[in]);
    out[1] = static_cast<uint8_t>(colour[in] >> 8);
    out[2] = static_cast<uint8_t>(colour[in] >> 16);
}

}  // namespace

void Frame::to_rgb(uint8_t* out) const {
    uint64_t colour[256];
    colour_words(palette, colour);
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    const uint8_t* in = pixels;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) pack8(colour, in + i, out + i * 3);
    for (; i < n; ++i) pack1(colour, in[i], out + i * 3);
}

namespace {

// The RGB picture that Frame::hash() hashes, kept from one call to the next on each thread:
// the size as two 32-bit words, then three bytes per pixel. Most frames repeat the one
// before them (a held picture, a wait for the music) or change only part of it (a moving
// object, a scroller), so the picture is only redrawn where its indices or colours changed,
// and not hashed again at all when nothing did.
class RgbPicture {
public:
    uint64_t hash(const Frame& f) {
        const size_t n = static_cast<size_t>(f.width) * static_cast<size_t>(f.height);
        const bool same_size = valid_ && width_ == f.width && height_ == f.height;
        const bool same_colours = same_size && std::memcmp(palette_, f.palette, sizeof palette_) == 0;
        if (same_colours && std::memcmp(pixels_.data(), f.pixels, n) == 0) return hash_;

        if (!same_colours) {
            colour_words(f.palette, colour_);
            std::memcpy(palette_, f.palette, sizeof palette_);
        }
        if (!same_size) {
            const uint32_t size[2] = {static_cast<uint32_t>(f.width), static_cast<uint32_t>(f.height)};
            message_.resize(sizeof size + n * 3);
            std::memcpy(message_.data(), size, sizeof size);
            pixels_.resize(n);
        }
        uint8_t* const rgb = message_.data() + 8;
        const uint8_t* const in = f.pixels;
        uint8_t* const kept = pixels_.data();
        size_t i = 0;
        for (; i + 64 <= n; i += 64) {
            // Unchanged runs of 64 pixels are passed over in one comparison, changed ones
            // are drawn again eight pixels at a time (the RGB of eight is three 64-bit words).
            if (same_colours && std::memcmp(kept + i, in + i, 64) == 0) continue;
            for (size_t g = i; g < i + 64; g += 8) {
                if (same_colours && std::memcmp(kept + g, in + g, 8) == 0) continue;
                std::memcpy(kept + g, in + g, 8);
                pack8(colour_, in + g, rgb + g * 3);
            }
        }
        for (; i + 8 <= n; i += 8) {
            if (same_colours && std::memcmp(kept + i, in + i, 8) == 0) continue;
            std::memcpy(kept + i, in + i, 8);
            pack8(colour_, in + i, rgb + i * 3);
        }
        for (; i < n; ++i) {
            kept[i] = in[i];
            pack1(colour_, in[i], rgb + i * 3);
        }
        valid_ = true;
        width_ = f.width;
        height_ = f.height;
        // One call over the whole message: the widest XXH3 the CPU has, and the same value
        // as hashing the size and then the rows piece by piece.
        hash_ = XXH3_64bits_dispatch(message_.data(), message_.size());
        return hash_;
    }

private:
    bool valid_ = false;
    int width_ = 0, height_ = 0;
    uint8_t palette_[768] = {};
    uint64_t colour_[256] = {};  // palette entry -> R | G << 8 | B << 16
    std::vector<uint8_t> pixels_;   // the indices the picture was drawn from
    std::vector<uint8_t> message_;  // the bytes hashed
    uint64_t hash_ = 0;
};

}  // namespace

uint64_t Frame::hash() const {
    thread_local RgbPicture picture;
    return picture.hash(*this);
}

Machine::Machine(const MachineConfig& config)
    : config_(config), vga_(std::make_unique<Vga>()), text_(std::make_unique<TextConsole>()) {
    next_retrace_ns_ = frame_start_ns(1);
    set_charge_limit();
    audio_buf_.resize(static_cast<size_t>(kSamplesPerFrame) * 2);
    host_start_ = host_now_ns();
    replay_over_ = config_.replay_to_ns <= 0;
    static std::atomic<uint64_t> next_id{1};
    id_ = next_id.fetch_add(1);
}

Machine::~Machine() = default;

void Machine::shut_down() {
    auto hooks = std::move(shutdown_hooks_);
    shutdown_hooks_.clear();
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
        try {
            (*it)();
        } catch (const ProgramExit&) {
            // the program is over already
        }
    }
    sound_ = nullptr;
}

void Machine::advance(int64_t ns) {
    if (pending_) throw *pending_;
    if (power_off_.load(std::memory_order_relaxed)) throw ProgramExit{0, true, false};
    now_ += ns;
    while (now_ >= next_retrace_ns_) {
        const int64_t n = frames_ + 1;
        const int64_t at = next_retrace_ns_;
        frames_ = n;
        next_retrace_ns_ = frame_start_ns(n + 1);
        set_charge_limit();
        on_retrace(n, at);
        if (power_off_.load(std::memory_order_relaxed)) throw ProgramExit{0, true, false};
    }
    if (now_ >= config_.max_ns) throw ProgramExit{124, false, true};
}

bool Machine::advance_quietly(int64_t ns) noexcept {
    if (pending_) return false;
    try {
        advance(ns);
        return true;
    } catch (const ProgramExit& e) {
        pending_ = e;
        set_charge_limit();
        return false;
    }
}

void Machine::advance_to(int64_t ns) {
    if (ns > now_) advance(ns - now_);
}

void Machine::deliver_audio(int64_t through_period) {
    while (next_audio_period_ <= through_period) {
        const int64_t p = next_audio_period_++;
        const int64_t first = p * kSamplesPerFrame;
        // The song is rendered whether anybody hears it or not: its state depends on it.
        if (sound_) {
            sound_->render(first, kSamplesPerFrame, audio_buf_.data());
        } else {
            std::fill(audio_buf_.begin(), audio_buf_.end(), 0);
        }
        if (!config_.listener || frame_start_ns(p) < config_.replay_to_ns) continue;  // replayed: dropped
        if (!replay_over_) {
            if (held_audio_.empty()) held_first_period_ = p;
            held_audio_.insert(held_audio_.end(), audio_buf_.begin(), audio_buf_.end());
            continue;
        }
        audio_period_ = p;
        config_.listener->on_audio(*this, audio_buf_.data(), kSamplesPerFrame);
    }
}

void Machine::on_retrace(int64_t n, int64_t at) {
    if (at < config_.replay_to_ns) {
        // Replaying: the song goes on, nothing is scanned, nobody waits.
        deliver_audio(n - 1 + config_.audio_lead_frames);
        return;
    }
    if (!replay_over_) {
        // The first retrace after a replay: live pacing takes the host's present to be this
        // retrace.
        end_replay();
        host_start_ = host_now_ns() - at;
    }
    // The sound of the period that just ended (or a few periods ahead, for live output).
    deliver_audio(n - 1 + config_.audio_lead_frames);
    if (Listener* l = config_.listener) {
        const Frame f = l->wants_picture(n, at) ? vga_->scan_out(*text_, n, at) : vga_->frame_without_picture(n, at);
        l->on_frame(*this, f);
    }
    if (config_.pacing == Pacing::Live) {
        if (config_.pacer)
            config_.pacer->pace(*this);
        else
            pace();
    }
}

void Machine::end_replay() {
    if (replay_over_) return;
    // The sound rendered ahead of the first retrace heard comes first.
    replay_over_ = true;
    if (config_.listener)
        for (size_t i = 0; i < held_audio_.size(); i += audio_buf_.size()) {
            audio_period_ = held_first_period_ + static_cast<int64_t>(i / audio_buf_.size());
            config_.listener->on_audio(*this, held_audio_.data() + i, kSamplesPerFrame);
        }
    held_audio_.clear();
}

void Machine::announce_scene(std::string_view name) {
    scenes_.push_back(SceneMark{std::string(name), now_});
    if (Listener* l = listener()) l->on_scene(*this, name);
}

void Machine::pace() {
    const int64_t due = host_start_ + now_;
    const int64_t host = host_now_ns();
    if (due > host) host::sleep_until(due);
}

void Machine::exit_program(int status) { throw ProgramExit{status, false, false}; }

void request_power_off() {
    std::lock_guard<std::mutex> lock(g_machine_mutex);
    if (detail::g_running_machine) detail::g_running_machine->request_power_off();
}

RunResult run_program(const MachineConfig& config, const std::function<void()>& program) {
    Machine machine(config);
    {
        std::lock_guard<std::mutex> lock(g_machine_mutex);
        if (detail::g_running_machine) throw std::logic_error("a machine is already running in this process");
        detail::g_running_machine = &machine;
    }
    struct Unregister {
        ~Unregister() {
            std::lock_guard<std::mutex> lock(g_machine_mutex);
            detail::g_running_machine = nullptr;
        }
    } unregister;

    RunResult result;
    try {
        program();
        result.status = 0;
        // A stop that fell due in code that could not throw, right at the end.
        if (machine.stop_pending()) machine.advance(0);
    } catch (const ProgramExit& e) {
        result = RunResult{};
        result.status = e.status;
        result.powered_off = e.powered_off;
        result.timed_out = e.timed_out;
    }
    // The screen the program left stays on the monitor: one more retrace scans it out, so
    // that the last thing a program shows (the credits, an error message) is a frame too.
    if (!result.powered_off && !result.timed_out) {
        try {
            machine.advance_to(machine.next_retrace_ns());
        } catch (const ProgramExit&) {
            // powered off or out of time meanwhile: the run is over either way
        }
    }
    // The sound of the periods the program lived through, so sound and pictures end together.
    machine.deliver_audio(machine.frames_scanned() - 1 + config.audio_lead_frames);
    machine.end_replay();  // a run that ended before the replay's time: its last sound
    machine.shut_down();
    result.end_ns = machine.now_ns();
    result.frames = machine.frames_scanned();
    result.scenes = machine.scenes();
    if (config.listener) config.listener->on_exit(machine, result.status);
    return result;
}

}  // namespace zox
