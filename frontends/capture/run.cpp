#include "frontends/capture/run.h"


#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "frontends/common/chapters.h"
#include "frontends/common/event_log.h"
#include "frontends/capture/png.h"
#include "frontends/capture/progress.h"
#include "frontends/capture/video/sink.h"
#include "frontends/capture/wav.h"
#include "frontends/common/data_dir.h"
#include "frontends/common/exit_status.h"
#include "frontends/common/stop_signal.h"
#include "platform/kit_player.h"
#include "frontends/common/show_scenes.h"
#include "frontends/common/show_time.h"
#include "platform/host.h"
#include "platform/machine.h"

namespace zox::capture {

namespace {

constexpr const char* kName = "zoxmulb-capture";

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

class CaptureListener : public Listener {
public:
    CaptureListener(const CaptureOptions& options, const CaptureIo& io) : options_(options), io_(io) {}

    std::unique_ptr<std::FILE, FileCloser> log_file;
    std::optional<LogWriter> log;  // after the file it writes to: it is finished first
    std::optional<PngFrameWriter> png;
    WavWriter wav;
    bool wav_open = false;
    std::unique_ptr<VideoSink> video;  // loaded only for --video
    int64_t exit_ns = 0, exit_frames = 0;
    SongState exit_song;
    bool console_failed = false;  // the program's standard output could not be written
    int console_errno = 0;

    // The clip: the retrace periods that start in [from_ns, to_ns). The machine replays
    // the show up to from_ns unheard, so everything heard lies after it; what lies at or
    // after to_ns is left out, and the first frame there stops the show.
    int64_t from_ns = 0;
    int64_t to_ns = INT64_MAX;
    int64_t first_period = 0;  // of the clip: its first frame's number (or 0 from power-on)
    int64_t audio_period = 0;  // the next period whose sound comes in
    bool reached_to = false;

    void set_clip(int64_t from, int64_t to) {
        from_ns = from;
        to_ns = to;
        first_period = first_period_from(from);
        audio_period = first_period;
    }
    bool after_clip(int64_t ns) const { return ns >= to_ns; }

    // Only the log, the video and the PNG of every Nth frame look at the picture: with none
    // of them the machine builds none.
    bool wants_picture(int64_t number, int64_t time_ns) const override {
        return !after_clip(time_ns) && (log || video || to_png(number));
    }

    // The outputs' work (hashing, conversion, compression, formatting) is done by their
    // workers; here the picture is only copied once for all of them, or not at all when it
    // has not changed.
    void on_frame(const Machine& m, const Frame& f) override {
        if (after_clip(f.time_ns)) {
            if (!reached_to) request_power_off();
            reached_to = true;
            return;
        }
        const bool to_png = this->to_png(f.number);
        if (log || to_png || video) {
            picture_ = pool_.share(f, picture_);
            if (log) log->frame(f.time_ns, f.number, m.song_state(f.time_ns), picture_);
            if (to_png) png->submit(f.number, picture_, f.time_ns);
            if (video) {
                const int64_t source = (f.time_ns * kFramesPerSecond + 500'000'000) / 1'000'000'000;
                video->submit_frame(source - first_period, picture_);
            }
        }
        // A failed output, or Ctrl+C: the show stops here and the outputs are finished.
        if ((png && png->failed()) || (video && video->failed()) || (log && log->failed()) || stop_signal() != 0)
            request_power_off();
        if (io_.err_is_terminal && options_.progress && f.number % 7 == 0) maybe_draw_progress(m, f.time_ns);
    }

    void on_audio(const Machine&, const int16_t* samples, int count) override {
        if (after_clip(frame_start_ns(audio_period++))) return;
        if (wav_open && !wav.write(samples, count)) request_power_off();
        if (video) video->submit_audio(samples, count);
    }

    void on_mode_set(const Machine& m, uint8_t mode) override {
        if (!log || after_clip(m.now_ns())) return;
        const int64_t ns = m.now_ns(), frame = m.frames_scanned();
        const SongState song = m.song_state(ns);
        log->post([=](EventLog& l) { l.mode_set(ns, frame, song, mode); });
    }

    void on_file_open(const Machine& m, std::string_view name, bool found) override {
        if (!log || !found || after_clip(m.now_ns())) return;
        const int64_t ns = m.now_ns(), frame = m.frames_scanned();
        const SongState song = m.song_state(ns);
        log->post([=, name = std::string(name)](EventLog& l) { l.open(ns, frame, song, name); });
    }

    void on_scene(const Machine& m, std::string_view name) override {
        if (!log || after_clip(m.now_ns())) return;
        const int64_t ns = m.now_ns(), frame = m.frames_scanned();
        const SongState song = m.song_state(ns);
        log->post([=, name = std::string(name)](EventLog& l) { l.scene(ns, frame, song, name); });
    }

    void on_console(const Machine& m, int stream, std::string_view text) override {
        if (after_clip(m.now_ns())) return;
        clear_progress();
        std::FILE* f = stream == 2 ? io_.err : io_.out;
        const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
        // The program's standard output is an output like the others: when it cannot be
        // written (a full disk, a pipe whose reader went away), the show stops there.
        if (!written && stream != 2 && !console_failed) {
            console_failed = true;
            console_errno = errno;
            request_power_off();
        }
    }

    void on_clear_screen(const Machine& m) override {
        if (after_clip(m.now_ns())) return;
        clear_progress();
        if (io_.out_is_terminal) {
            std::fputs("\x1b[H\x1b[2J", io_.out);
            std::fflush(io_.out);
        }
    }

    // The exit is logged once the capture knows its own status (an output may still fail).
    void on_exit(const Machine& m, int) override {
        exit_ns = m.now_ns();
        exit_frames = m.frames_scanned();
        exit_song = m.song_state(exit_ns);
    }

    void clear_progress() {
        if (!drawn_) return;
        std::fputs("\r\x1b[K", io_.err);
        std::fflush(io_.err);
        drawn_ = false;
    }

private:
    bool to_png(int64_t number) const {
        return png && (number - std::max<int64_t>(first_period, 1)) % options_.every == 0;
    }

    void maybe_draw_progress(const Machine& m, int64_t ns) {
        const auto now = std::chrono::steady_clock::now();
        if (drawn_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
        last_draw_ = now;
        const double host = std::chrono::duration<double>(now - start_).count();
        const std::string line = progress_line(ns, m.song_state(ns), host, io_.expected_ns);
        std::fprintf(io_.err, "\r%s\x1b[K", line.c_str());
        std::fflush(io_.err);
        drawn_ = true;
    }

    const CaptureOptions& options_;
    const CaptureIo& io_;
    FramePool pool_;
    SharedFrame picture_;  // the last frame's picture, as the outputs got it
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_draw_{};
};

void message(const CaptureIo& io, const std::string& text) {
    std::fprintf(io.err, "%s: %s\n", kName, text.c_str());
    std::fflush(io.err);
}

}  // namespace

CaptureIo process_io() {
    CaptureIo io;
    io.out_is_terminal = host::is_terminal(1);
    io.err_is_terminal = host::is_terminal(2);
    io.video_module_dirs = video_module_dirs(executable_path(nullptr));
    return io;
}

namespace {

// The table of scenes, one line each: its name, a tab and its start in seconds.
int list_scenes(const CaptureOptions& options, const std::function<void()>& program, const CaptureIo& io) {
    const SceneTable& table = scene_table(options.data_dir, program);
    bool written = true;
    for (const SceneMark& s : table.scenes)
        written = std::fprintf(io.out, "%s\t%s\n", s.name.c_str(), format_seconds(s.start_ns).c_str()) > 0 && written;
    written = std::fflush(io.out) == 0 && !std::ferror(io.out) && written;
    if (!written) {
        message(io, std::string("standard output: cannot write the table of scenes (") + write_failure_text(errno) + ")");
        return kUsageStatus;
    }
    if (table.status != 0) {
        message(io, "the show stopped with status " + std::to_string(table.status) + " before its end");
        return table.status;
    }
    return 0;
}

// A clip's bound; a scene's name needs the table of scenes (one more run, unseen).
bool resolve_bound(const CaptureOptions& options, const std::function<void()>& program, const CaptureIo& io,
                   const char* option, const std::optional<ShowTime>& bound, int64_t& out) {
    if (!bound) return true;
    std::string why;
    const SceneTable none;
    const SceneTable& table = bound->scene.empty() ? none : scene_table(options.data_dir, program);
    const std::optional<int64_t> ns = resolve_show_time(*bound, table, why);
    if (!ns) message(io, std::string(option) + ": " + why);
    out = ns.value_or(0);
    return ns.has_value();
}

// The clip [from_ns, to_ns) that --from and --to give; false, the reason said, for none.
bool resolve_clip(const CaptureOptions& options, const std::function<void()>& program, const CaptureIo& io,
                  int64_t& from_ns, int64_t& to_ns) {
    if (!resolve_bound(options, program, io, "--from", options.from, from_ns) ||
        !resolve_bound(options, program, io, "--to", options.to, to_ns))
        return false;
    if (from_ns >= to_ns) {
        message(io, "--from " + format_seconds(from_ns) + " is not before --to " + format_seconds(to_ns) +
                        ": nothing to write");
        return false;
    }
    return true;
}

// The scenes that a recording of the clip [from_ns, to_ns) holds, on its own clock: it
// starts at the clip's first retrace and ends at the clip's end, or, when the show ends
// inside the clip, after its last frame and the two seconds its last screen is held.
std::vector<Chapter> clip_chapters(const SceneTable& table, int64_t from_ns, int64_t to_ns) {
    const int64_t origin = frame_start_ns(first_period_from(from_ns));
    int64_t end;
    if (to_ns <= table.length_ns) {
        end = frame_start_ns(first_period_from(to_ns));
    } else {
        const int64_t last = table.length_ns * kFramesPerSecond / 1'000'000'000;  // the show's last retrace
        end = frame_start_ns(last + 1 + kVideoHoldFrames);
    }
    return recording_chapters(table.scenes, origin, end);
}

// The chapter list for a video's description (--chapters), of the whole show or the clip.
int print_chapters(const CaptureOptions& options, const std::function<void()>& program, const CaptureIo& io) {
    int64_t from_ns = 0, to_ns = INT64_MAX;
    if (!resolve_clip(options, program, io, from_ns, to_ns)) return kUsageStatus;
    const SceneTable& table = scene_table(options.data_dir, program);
    std::fputs(chapter_list(clip_chapters(table, from_ns, to_ns)).c_str(), io.out);
    std::fflush(io.out);
    if (table.status != 0) {
        message(io, "the show stopped with status " + std::to_string(table.status) + " before its end");
        return table.status;
    }
    return 0;
}

// One recording, in three steps: open() works out the clip and opens every output, run()
// plays the show into them, finish() closes them and says the status to end with.
class Capture {
public:
    Capture(const CaptureOptions& options, const std::function<void()>& program, const CaptureIo& io)
        : options_(options), program_(program), io_(io) {}

    // Nothing when every output is open; else the status to end with now, the reason said.
    std::optional<int> open() {
        if (!resolve_clip(options_, program_, io_, from_ns_, to_ns_)) return kUsageStatus;
        if (const std::string clash = same_file_outputs(); !clash.empty()) {
            message(io_, clash + ": nothing was written");
            return kUsageStatus;
        }
        return open_outputs() ? std::nullopt : std::optional<int>(kUsageStatus);
    }

    RunResult run() {
        MachineConfig config;
        config.pacing = Pacing::Offline;
        config.current_dir = options_.data_dir;
        config.listener = &*listener_;
        config.echo_console = false;  // the listener writes the program's output itself
        config.max_ns = static_cast<int64_t>(options_.max_seconds * 1e9);
        config.replay_to_ns = from_ns_;
        const RunResult result = run_program(config, program_);
        listener_->clear_progress();
        if (result.end_ns < from_ns_)
            message(io_, "the show ended at " + format_seconds(result.end_ns) + " s, before --from " +
                             format_seconds(from_ns_) + ": the outputs hold nothing");
        // A show that ended by itself leaves its last screen up (the credits), as a monitor
        // went on showing it after the program returned: the video holds it for two seconds,
        // in silence.
        if (listener_->video && !result.timed_out && !result.powered_off) listener_->video->hold_last(kVideoHoldFrames);
        return result;
    }

    int finish(const RunResult& result) {
        int status = result.status;
        const bool outputs_ok = finish_outputs();
        if (listener_->console_failed) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "standard output: cannot write the program's output (%s) at %.1f s",
                          write_failure_text(listener_->console_errno).c_str(), static_cast<double>(listener_->exit_ns) / 1e9);
            message(io_, buf);
        }
        if (!outputs_ok || listener_->console_failed) {
            status = kUsageStatus;
        } else if (const int signal = stop_signal(); signal != 0 && result.powered_off) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "stopped by %s at %.3f s of emulated time; the outputs end there",
                          stop_signal_name(signal), static_cast<double>(listener_->exit_ns) / 1e9);
            message(io_, buf);
            status = signal_status(signal);
        } else if (result.timed_out) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "the show ran past %g seconds of emulated time and was stopped (--max-seconds)",
                          options_.max_seconds);
            message(io_, buf);
            status = kTimedOutStatus;
        }
        // The log ends with the exit and the status the capture ends with.
        if (listener_->log) {
            CaptureListener& l = *listener_;
            l.log->post([&l, status](EventLog& log) { log.exit(l.exit_ns, l.exit_frames, l.exit_song, status); });
            if (!l.log->finish()) {
                message(io_, "--log " + options_.log->string() + ": " + l.log->error());
                status = kUsageStatus;
            }
        }
        return status;
    }

private:
    // Where an output goes: the file's identity when it exists, and its path made absolute
    // with every link resolved.
    struct Place {
        std::string what;  // as the user named it
        host::FileIdentity id;
        std::filesystem::path path;
    };

    static Place place_of(std::string what, const std::filesystem::path& path) {
        Place p;
        p.what = std::move(what);
        std::error_code ec;
        p.path = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
        if (ec) p.path = path.lexically_normal();
        p.id = host::file_identity(path);
        return p;
    }

    static Place place_of_stream(std::string what, std::FILE* f) {
        Place p;
        p.what = std::move(what);
        p.id = host::stream_identity(f);
        return p;
    }

    static bool same(const Place& a, const Place& b) {
        if (a.id.discards || b.id.discards) return false;
        if (a.id.exists && b.id.exists) return a.id.device == b.id.device && a.id.file == b.id.file;
        return !a.path.empty() && a.path == b.path;
    }

    // Two outputs that would write the same file (the same path, another name for the same
    // file, the program's standard output, or a frame of the frames folder): the first
    // such pair as "--wav A and --log B are the same file", or empty.
    std::string same_file_outputs() const {
        namespace fs = std::filesystem;
        std::vector<Place> files;
        if (options_.log) files.push_back(place_of("--log " + options_.log->string(), *options_.log));
        if (options_.wav) files.push_back(place_of("--wav " + options_.wav->string(), *options_.wav));
        if (options_.video) {
            files.push_back(place_of("--video " + options_.video->string(), *options_.video));
            // While recording, the .mp4 is written whole beside itself.
            if (options_.video_format == VideoFormat::Mp4)
                files.push_back(place_of("--video " + options_.video->string(), options_.video->string() + ".part"));
        }
        for (size_t i = 0; i < files.size(); ++i)
            for (size_t j = i + 1; j < files.size(); ++j)
                if (files[i].what != files[j].what && same(files[i], files[j]))
                    return files[i].what + " and " + files[j].what + " are the same file";
        // The credits go to standard output, the messages to standard error.
        const Place streams[2] = {place_of_stream("the program's standard output", io_.out),
                                  place_of_stream("the capture's messages (standard error)", io_.err)};
        for (const Place& f : files)
            for (const Place& st : streams)
                if (same(f, st)) return f.what + " and " + st.what + " are the same file";
        // A file among the frames.
        if (options_.frames_dir) {
            const Place dir = place_of("--frames", *options_.frames_dir);
            for (const Place& f : files) {
                const fs::path name = f.path.filename();
                const Place parent = place_of(f.what, f.path.parent_path());
                if (is_frame_file_name(name.string()) && same(parent, dir))
                    return f.what + " is one of --frames " + options_.frames_dir->string() + "'s frames";
                if (same(f, dir)) return f.what + " and --frames " + options_.frames_dir->string() + " are the same";
            }
        }
        return {};
    }

    bool open_outputs() {
        namespace fs = std::filesystem;
        // The video writer's module first, so that a capture that cannot write its video
        // leaves no other output behind.
        std::string error;
        std::unique_ptr<VideoSink> video;
        if (options_.video) {
            video = load_video_sink(io_.video_module_dirs, error);
            if (!video) {
                message(io_, "--video: " + error);
                return false;
            }
        }
        CaptureListener& l = listener_.emplace(options_, io_);
        l.set_clip(from_ns_, to_ns_);
        if (options_.frames_dir) {
            std::error_code ec;
            fs::create_directories(*options_.frames_dir, ec);
            if (!fs::is_directory(*options_.frames_dir, ec)) {
                message(io_, "--frames " + options_.frames_dir->string() + ": cannot create the directory");
                return false;
            }
            const unsigned cores = std::thread::hardware_concurrency();
            l.png.emplace(*options_.frames_dir, static_cast<int>(std::clamp(cores / 2, 1u, 6u)));
        }
        if (options_.log) {
            l.log_file.reset(host::open_file(*options_.log, "wb"));
            if (!l.log_file) {
                message(io_, "--log " + options_.log->string() + ": cannot create the file");
                return false;
            }
            l.log.emplace(l.log_file.get());
        }
        if (options_.wav) {
            if (!l.wav.open(*options_.wav, kSampleRate, error)) {
                message(io_, "--wav " + error);
                return false;
            }
            l.wav_open = true;
        }
        if (options_.video) {
            VideoSettings vs;
            vs.path = *options_.video;
            vs.format = options_.video_format;
            vs.width = options_.video_width;
            vs.height = options_.video_height;
            vs.fps = options_.fps;
            vs.sample_rate = kSampleRate;
            // The scenes as the file's chapters, from the table of scenes: one more run,
            // unseen (the kit keeps the song it renders for the recording's run), once the
            // file is known to be one that can be made, so that no show runs for nothing.
            if (std::FILE* f = host::open_file(vs.path, "wb")) {
                std::fclose(f);
            } else {
                message(io_, "--video " + vs.path.string() + ": cannot create the file");
                return false;
            }
            vs.chapters = clip_chapters(scene_table(options_.data_dir, program_), from_ns_, to_ns_);
            l.video = std::move(video);
            if (!l.video->open(vs, error)) {
                message(io_, "--video " + error);
                return false;
            }
        }
        return true;
    }

    // The frames, the sound and the video, each closed even when another failed. False when
    // any of them could not be written.
    bool finish_outputs() {
        CaptureListener& l = *listener_;
        std::string error;
        bool ok = true;
        if (l.png && !l.png->finish()) {
            message(io_, "--frames " + l.png->error());
            ok = false;
        }
        if (l.wav_open && !l.wav.close(error)) {
            message(io_, "--wav " + error);
            ok = false;
        }
        if (l.video && !l.video->finish(error)) {
            message(io_, "--video " + error);
            ok = false;
        }
        return ok;
    }

    const CaptureOptions& options_;
    const std::function<void()>& program_;
    const CaptureIo& io_;
    int64_t from_ns_ = 0, to_ns_ = INT64_MAX;  // the clip
    std::optional<CaptureListener> listener_;  // made once the video writer's module is loaded
};

}  // namespace

int run_capture(const CaptureOptions& options, const std::function<void()>& program, const CaptureIo& io) {
    std::error_code ec;
    if (!std::filesystem::is_directory(options.data_dir, ec)) {
        message(io, "--data " + options.data_dir.string() + ": no such directory");
        return kUsageStatus;
    }
    if (options.list_scenes) return list_scenes(options, program, io);
    if (options.chapters) return print_chapters(options, program, io);
    Capture capture(options, program, io);
    if (const std::optional<int> refused = capture.open()) return *refused;
    return capture.finish(capture.run());
}

int capture_main(int argc, char** argv, const std::function<void()>& program) {
    host::prepare_console();
    const std::vector<std::string> args = host::arguments(argc, argv);
    const ParseOutcome parsed = parse_capture_args(args);
    if (parsed.kind == ParseOutcome::Help) {
        std::fputs(capture_usage().c_str(), stdout);
        return 0;
    }
    if (parsed.kind == ParseOutcome::Error) {
        std::fprintf(stderr, "%s: %s\nUsage: %s [OPTION]...   ('%s --help' lists the options)\n", kName,
                     parsed.error.c_str(), kName, kName);
        return kUsageStatus;
    }
    if (parsed.kind == ParseOutcome::Version) {
        std::printf("%s\n", version_line(kName).c_str());
        return 0;
    }
    CaptureOptions options = parsed.options;
    if (!options.data_given) {
        const DataLookup lookup = find_data_dir(std::nullopt, executable_path(argc > 0 ? argv[0] : nullptr));
        if (!lookup.found) std::fprintf(stderr, "%s\n", data_not_found_message(kName, lookup).c_str());
        options.data_dir = lookup.dir;
    }
    catch_stop_signals(SecondSignal::EndsNow);
    CaptureIo io = process_io();
    // The song's length guides the progress bar's ETA; the module is looked up and refused
    // as the demo's own open would.
    if (io.err_is_terminal && options.progress)
        io.expected_ns = zox::module_length_ns(options.data_dir, "MULBA009.ZOX");
    try {
        return run_capture(options, program, io);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: the machine stopped: %s\n", kName, e.what());
        return kMachineFaultStatus;
    }
}

}  // namespace zox::capture
