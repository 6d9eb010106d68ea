#include "frontends/live/thumbnails.h"

#include <algorithm>
#include <cstring>

#include "frontends/common/show_child.h"
#include "platform/machine.h"

namespace zox::live {

namespace {

constexpr int64_t kEvery = 1'000'000'000;

// Keeps the first frame at or after each whole second and after each scene mark.
class Keeper : public Listener {
public:
    explicit Keeper(std::vector<FrameCopy>& out) : out_(out) {}

    bool wants_picture(int64_t, int64_t time_ns) const override { return scene_ || time_ns >= next_ns_; }
    void on_frame(const Machine&, const Frame& f) override {
        if (!f.pixels || !f.palette) return;
        out_.emplace_back().assign(f);
        scene_ = false;
        next_ns_ = (f.time_ns / kEvery + 1) * kEvery;
    }
    void on_scene(const Machine&, std::string_view) override { scene_ = true; }

private:
    std::vector<FrameCopy>& out_;
    int64_t next_ns_ = 0;
    bool scene_ = false;
};

// A frame as the child sends it: a header of five 64-bit numbers (number, time, mode,
// width, height), the palette, the pixels.
constexpr size_t kHeader = 5 * sizeof(int64_t);

void encode(const FrameCopy& f, std::string& out) {
    const int64_t head[5] = {f.number, f.time_ns, static_cast<int64_t>(f.mode), f.width, f.height};
    out.append(reinterpret_cast<const char*>(head), sizeof head);
    out.append(reinterpret_cast<const char*>(f.palette.data()), f.palette.size());
    out.append(reinterpret_cast<const char*>(f.pixels.data()), f.pixels.size());
}

}  // namespace

std::vector<FrameCopy> Thumbnails::make(const std::filesystem::path& data_dir, const std::function<void()>& program) {
    std::vector<FrameCopy> frames;
    Keeper keeper(frames);
    MachineConfig config;
    config.pacing = Pacing::Offline;
    config.current_dir = data_dir;
    config.listener = &keeper;
    run_program(config, program);
    return frames;
}

bool Thumbnails::start(const std::filesystem::path& data_dir, const std::function<void()>& program,
                       std::string& error) {
    if (child_.pid >= 0) {
        error = "already started";
        return false;
    }
    ShowChild child;
    // Sent as they come, the frames would hold the run up on a full pipe; they are a few
    // megabytes, sent in one go at the end.
    const auto make_all = [&] {
        std::string out;
        for (const FrameCopy& f : make(data_dir, program)) encode(f, out);
        return out;
    };
    if (!start_show_child(make_all, child, error)) return false;
    child_ = child;
    return true;
}

void Thumbnails::poll() {
    if (child_.fd < 0) return;
    read_show_child(child_, got_);
    parse();
}

void Thumbnails::parse() {
    size_t at = 0;
    while (got_.size() - at >= kHeader) {
        int64_t head[5];
        std::memcpy(head, got_.data() + at, sizeof head);
        const int64_t w = head[3], h = head[4];
        if (w <= 0 || h <= 0 || w > 1024 || h > 1024 || head[2] < 0 || head[2] > 2) {
            // Not what the child writes: nothing more of it is believed.
            got_.clear();
            return;
        }
        const size_t size = kHeader + 768 + static_cast<size_t>(w * h);
        if (got_.size() - at < size) break;
        FrameCopy f;
        f.number = head[0];
        f.time_ns = head[1];
        f.mode = static_cast<VideoMode>(head[2]);
        f.width = static_cast<int>(w);
        f.height = static_cast<int>(h);
        std::memcpy(f.palette.data(), got_.data() + at + kHeader, 768);
        f.pixels.assign(got_.begin() + static_cast<std::ptrdiff_t>(at + kHeader + 768),
                        got_.begin() + static_cast<std::ptrdiff_t>(at + size));
        frames_.push_back(std::move(f));
        at += size;
    }
    got_.erase(0, at);
}

const FrameCopy* Thumbnails::at(int64_t ns) const {
    if (frames_.empty()) return nullptr;
    auto it = std::upper_bound(frames_.begin(), frames_.end(), ns,
                               [](int64_t t, const FrameCopy& f) { return t < f.time_ns; });
    return it == frames_.begin() ? &frames_.front() : &*(it - 1);
}

Thumbnails::~Thumbnails() { end_show_child(child_); }

}  // namespace zox::live
