// The video writer's module, zoxmulb-capture-video.so: VideoWriter behind the VideoSink
// interface, and the two C entry points the capture looks up (capture_video_sink.h).
// Only these two names are exported; everything else in the module stays inside it.
#include "frontends/capture/video/writer.h"
#include "frontends/capture/video/sink.h"
#include "zox_version.h"

namespace zox::capture {
namespace {

class ModuleVideoSink final : public VideoSink {
public:
    bool open(const VideoSettings& settings, std::string& error) override { return writer_.open(settings, error); }
    void submit_frame(int64_t source, SharedFrame picture) override { writer_.submit_frame(source, std::move(picture)); }
    void submit_audio(const int16_t* samples, int count) override { writer_.submit_audio(samples, count); }
    void hold_last(int frames) override { writer_.hold_last(frames); }
    bool finish(std::string& error) override { return writer_.finish(error); }
    bool failed() const override { return writer_.failed(); }

private:
    VideoWriter writer_;
};

}  // namespace
}  // namespace zox::capture

extern "C" {

__attribute__((visibility("default"))) const char* zox_capture_video_version() { return zox::kZoxVersion; }

__attribute__((visibility("default"))) zox::capture::VideoSink* zox_capture_video_create() {
    return new zox::capture::ModuleVideoSink;
}

}
