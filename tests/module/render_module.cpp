// render_module IN.ZOX OUT.wav: plays a module through libxmp with the music kit's mixer
// settings and writes 44.1 kHz 16-bit stereo; prints where each song position starts and
// the peak and RMS of the result. For listening to the show's music and measuring it.
#include <xmp.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_module IN OUT.wav\n");
        return 2;
    }
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module(ctx, argv[1]) != 0) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    // The player has to be running before the next two calls: libxmp refuses interpolation and mix
    // settings until then.
    xmp_start_player(ctx, 44100, 0);
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    xmp_set_player(ctx, XMP_PLAYER_MIX, 70);
    std::vector<int16_t> pcm;
    xmp_frame_info fi{};
    int last_pos = -1;
    double t = 0;
    while (xmp_play_frame(ctx) == 0) {
        xmp_get_frame_info(ctx, &fi);
        // libxmp repeats a song without end, so the first frame of the repeat stops the render,
        // before its sound is stored.
        if (fi.loop_count > 0) break;
        if (fi.pos != last_pos) {
            std::printf("pos %2d row %2d at %7.3f s\n", fi.pos, fi.row, t);
            last_pos = fi.pos;
        }
        // The buffer is libxmp's and the next frame reuses it, so it is copied. Its size is in
        // bytes: 3528 give 1764 values, or 882 stereo frames, and move t on by 0.02 s.
        const auto* s = static_cast<const int16_t*>(fi.buffer);
        pcm.insert(pcm.end(), s, s + fi.buffer_size / 2);
        t += fi.buffer_size / 4 / 44100.0;
    }
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);

    double peak = 0, sum = 0;
    long clipped = 0;
    for (int16_t v : pcm) {
        peak = std::fmax(peak, std::fabs(v / 32768.0));
        sum += (v / 32768.0) * (v / 32768.0);
        // Counts single channel values, so a stereo frame can add two.
        if (v >= 32767 || v <= -32767) ++clipped;
    }
    // The mean square takes a factor of 10 where the peak takes 20: 0.01 is an RMS of 0.1, or -20
    // dBFS.
    std::printf("length %.2f s, peak %.2f dBFS, RMS %.2f dBFS, %ld clipped samples\n", t,
                20 * std::log10(peak), 10 * std::log10(sum / pcm.size()), clipped);

    FILE* f = std::fopen(argv[2], "wb");
    if (!f) return 1;
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // Counts what follows this field: 4 bytes for WAVE, 24 for the format chunk, 8 for the data
    // header, then the samples.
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
