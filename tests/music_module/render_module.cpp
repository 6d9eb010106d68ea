// render_module IN.ZOX OUT.wav: plays a module as the music kit does (its player, its mixer
// settings) and writes 44.1 kHz 16-bit stereo; prints where each song position starts and
// the peak and RMS of the result, up to the song's end. For listening to the show's music
// and measuring it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/kit_player.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_module IN OUT.wav\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto player = zox::KitPlayer::load(file.data(), file.size(), nullptr);
    if (!player) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    std::vector<int16_t> pcm, tick_pcm;
    zox::KitTick tick;
    int last_pos = -1;
    double t = 0;
    while (t < 3600 && player->next_tick(tick_pcm, tick, nullptr) && !tick.turned) {
        if (tick.order != last_pos) {
            std::printf("pos %2d row %2d at %7.3f s\n", tick.order, tick.row, t);
            last_pos = tick.order;
        }
        pcm.insert(pcm.end(), tick_pcm.begin(), tick_pcm.end());
        tick_pcm.clear();
        t += tick.length / 44100.0;
    }

    double peak = 0, sum = 0;
    long clipped = 0;
    for (int16_t v : pcm) {
        peak = std::fmax(peak, std::fabs(v / 32768.0));
        sum += (v / 32768.0) * (v / 32768.0);
        if (v >= 32767 || v <= -32767) ++clipped;
    }
    std::printf("length %.2f s, peak %.2f dBFS, RMS %.2f dBFS, %ld clipped samples\n", t,
                20 * std::log10(peak), 10 * std::log10(sum / pcm.size()), clipped);

    FILE* f = std::fopen(argv[2], "wb");
    if (!f) return 1;
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(bytes);
    std::fwrite(pcm.data(), 2, pcm.size(), f);
    std::fclose(f);
    return 0;
}
