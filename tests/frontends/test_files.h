// Reading back what the front ends wrote: temporary folders, PNG pictures, WAV headers,
// and video files through libavformat.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zox::frontends_testing {

// A fresh empty folder under the system's temporary directory, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string read_text(const std::filesystem::path& path);
std::vector<uint8_t> read_bytes(const std::filesystem::path& path);
std::vector<std::string> read_lines(const std::filesystem::path& path);

struct Picture {
    int width = 0, height = 0;
    bool indexed = false;
    std::vector<uint8_t> rgb;  // width * height * 3
};
// False when the file is not a readable PNG.
bool read_png(const std::filesystem::path& path, Picture& out);

struct VideoProbe {
    std::string video_codec, audio_codec, pixel_format;
    int width = 0, height = 0;
    double frame_rate = 0;       // the stream's r_frame_rate
    int64_t video_frames = 0;    // decoded pictures
    double video_end = 0;        // seconds: last picture's time plus its duration
    int64_t audio_samples = 0;   // decoded sample frames per channel
    double audio_end = 0;        // seconds: the audio stream's start plus its duration in the container
    int sample_rate = 0, channels = 0;
    std::vector<int16_t> audio;  // decoded interleaved 16-bit stereo (only for s16 sound)
    std::vector<std::vector<uint8_t>> pictures;  // the first `keep_pictures` pictures, as packed RGB
    std::string decoded_format;                  // the decoder's pixel format for them
    std::string error;
};
VideoProbe probe_video(const std::filesystem::path& path, int keep_pictures);

// Runs `command` through the shell; its exit status (or -1).
int run_command(const std::string& command);

// What the Windows build of the tests, run under Wine, does without: a POSIX shell to run
// the programs with (its system() is cmd.exe), and FFmpeg's decoders (its FFmpeg only
// writes). The tests that need them are skipped there; tests/windows/ checks the programs.
bool have_posix_shell();
bool can_decode_video();

}  // namespace zox::frontends_testing
