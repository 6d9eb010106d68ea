#include "platform/machine.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/kit_run.h"
#include "platform/textmode.h"
#include "platform/vga.h"

namespace zox {

namespace {

std::mutex g_machine_mutex;

int64_t host_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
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

Machine::Machine(const MachineConfig& config)
    : config_(config), vga_(std::make_unique<Vga>()), text_(std::make_unique<TextConsole>()) {
    next_retrace_ns_ = frame_start_ns(1);
    set_charge_limit();
    audio_buf_.resize(static_cast<size_t>(kSamplesPerFrame) * 2);
    host_start_ = host_now_ns();
    replay_over_ = config_.replay_to_ns <= 0;
}

// The kit lets go of the machine's sound slot while the machine is still whole.
Machine::~Machine() { kit_.reset(); }

void Machine::shut_down() {
    kit_.reset();  // no module, no device: nothing of the kit outlives the program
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
    if (due > host) std::this_thread::sleep_for(std::chrono::nanoseconds(due - host));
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
