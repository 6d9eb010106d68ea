#include "frontends/live/osd.h"

#include <algorithm>

#include "frontends/common/show_time.h"
#include "platform/textmode.h"

namespace zox::live {

namespace {

constexpr uint32_t kBackground = 0xB0000000;
constexpr uint32_t kText = 0xFFFFFFFF;
constexpr uint32_t kPausedText = 0xFFFFD040;
constexpr uint32_t kTrack = 0xFF505050;
constexpr uint32_t kDone = 0xFFE0E0E0;
constexpr uint32_t kTick = 0xFFFF9020;

constexpr int kMargin = 6;
constexpr int kTextTop = 4;
constexpr int kBarTop = 26;
constexpr int kBarHeight = 6;

void fill(OsdImage& img, int x0, int y0, int x1, int y1, uint32_t colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, img.width);
    y1 = std::min(y1, img.height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) img.argb[static_cast<size_t>(y) * img.width + x] = colour;
}

// Code page 437 text from column x, clipped at `limit`.
void text(OsdImage& img, int x, int y, const std::string& s, uint32_t colour, int limit) {
    for (unsigned char c : s) {
        if (x + 8 > limit) return;
        for (int r = 0; r < 16; ++r) {
            const uint8_t bits = font437[c][r];
            for (int b = 0; b < 8; ++b)
                if (bits & (0x80 >> b)) img.argb[static_cast<size_t>(y + r) * img.width + x + b] = colour;
        }
        x += 8;
    }
}

}  // namespace

std::string osd_line(const OsdState& state) {
    std::string line = state.paused ? "PAUSED  " : "";
    line += clock_text(state.elapsed_ns);
    if (state.total_ns > 0) line += " / " + clock_text(state.total_ns);
    if (!state.scene.empty()) line += "  " + state.scene;
    if (state.song) line += "  " + std::to_string(state.song->first) + ":" + (state.song->second < 10 ? "0" : "") +
                            std::to_string(state.song->second);
    if (state.muted) line += "  MUTED";
    else if (state.volume < 100) line += "  vol " + std::to_string(state.volume) + "%";
    return line;
}

int osd_scale(int picture_width) { return std::max(1, (picture_width + 320) / 640); }

OsdImage render_osd(const OsdState& state, int width) {
    OsdImage img;
    img.width = std::max(width, 64);
    img.height = kOsdHeight;
    img.argb.assign(static_cast<size_t>(img.width) * img.height, kBackground);

    text(img, kMargin, kTextTop, osd_line(state), state.paused ? kPausedText : kText, img.width - kMargin);

    const int x0 = kMargin, x1 = img.width - kMargin, span = x1 - x0;
    fill(img, x0, kBarTop, x1, kBarTop + kBarHeight, kTrack);
    if (state.total_ns > 0) {
        auto at = [&](int64_t ns) {
            const int64_t t = std::clamp<int64_t>(ns, 0, state.total_ns);
            return x0 + static_cast<int>(t * span / state.total_ns);
        };
        fill(img, x0, kBarTop, at(state.elapsed_ns), kBarTop + kBarHeight, kDone);
        for (int64_t start : state.scene_starts_ns) {
            const int x = std::min(at(start), x1 - 1);
            fill(img, x, kBarTop - 2, x + 1, kBarTop + kBarHeight + 2, kTick);
        }
    }
    return img;
}

}  // namespace zox::live
