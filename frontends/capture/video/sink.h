// The video writer as the recording machine reaches it: through a module of its own.
//
// The writer (writer.*) stands on FFmpeg's libraries, and they bring about 130
// shared libraries with them (codecs, network and subtitle libraries, X11, ...), which cost
// every start of the program tens of milliseconds to load, relocate and initialise. So the
// writer is built as a module, zoxmulb-capture-video.so, that the capture loads only when
// --video asks for a video. Everything else (the log, WAV, PNG frames, the scene table)
// runs without it and without FFmpeg.
//
// The module lies beside the program in the build tree and in the package's private
// folder when installed (/usr/games/zoxmulb-capture finds
// /usr/lib/games/zox-mulba/zoxmulb-capture-video.so). It is built from the same sources as the
// program and carries the project's version; a module of another version is refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frontends/common/frame_copy.h"
#include "frontends/capture/video/writer.h"

namespace zox::capture {

// What the capture asks of a video writer (see VideoWriter for what each call does).
class VideoSink {
public:
    virtual ~VideoSink() = default;
    virtual bool open(const VideoSettings& settings, std::string& error) = 0;
    virtual void submit_frame(int64_t source, SharedFrame picture) = 0;
    virtual void submit_audio(const int16_t* samples, int count) = 0;
    virtual void hold_last(int frames) = 0;
    virtual bool finish(std::string& error) = 0;
    virtual bool failed() const = 0;
};

// The module's file name, and the folder it is installed in relative to the program's.
inline constexpr const char* kVideoModuleName = "zoxmulb-capture-video.so";
inline constexpr const char* kInstalledVideoModuleDir = "../lib/games/zox-mulba";

// The module's two entry points (C names, looked up with dlsym). The version is the
// project's own; create returns a writer that the caller owns and deletes.
inline constexpr const char* kVideoModuleVersionSymbol = "zox_capture_video_version";
inline constexpr const char* kVideoModuleCreateSymbol = "zox_capture_video_create";
using VideoModuleVersion = const char* (*)();
using VideoModuleCreate = VideoSink* (*)();

// The folders the module is looked for in, for the program at `executable`: beside it,
// then the installed private folder.
std::vector<std::filesystem::path> video_module_dirs(const std::filesystem::path& executable);

// A new writer from the first of `dirs` that holds the module. The module stays loaded
// for the rest of the process. Nothing, with `error` saying why, when no folder holds it
// or it cannot be loaded (a library it needs is missing, another version, not a module).
std::unique_ptr<VideoSink> load_video_sink(const std::vector<std::filesystem::path>& dirs, std::string& error);

}  // namespace zox::capture
