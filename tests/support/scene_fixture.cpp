/*
 * Plays a scene under a scripted song on an offline machine and gathers what it leaves behind,
 * while wrappers around the block copy and fill log each call before passing it on. The log, the
 * page hook and the counters are globals that fresh_state empties, so it has to run ahead of the
 * scene. The looks at the screen, DAC and clocks go to the current machine and belong inside a
 * run. The PNG writers depend on none of this.
 */
#include "support/scene_fixture.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "display/modex_0.h"
#include "platform/dos.h"
#include "platform/dos_testing.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "render/gour_inc.h"
#include "render/tex_inc.h"
#include "render/transform.h"
#include "scenes/scenes.h"

namespace scene {

namespace {
std::vector<VideoCall> g_calls;
std::function<void(const uint8_t*)> g_page_hook;
int g_page_copies = 0;
std::vector<VideoPhase> g_phases;

// The first single-byte write and read after each fill_a000.
void watch_video_byte(bool write) {
    // Accesses before the first fill belong to no phase and are dropped. A negative time means not
    // seen yet, so later accesses leave the first one standing.
    if (g_phases.empty()) return;
    int64_t& first = write ? g_phases.back().first_poke_ns : g_phases.back().first_peek_ns;
    if (first < 0) first = zox::current_machine().now_ns();
}
}  // namespace

void fresh_state() {
    reset_modex_0();
    reset_tex_inc();
    reset_gour_inc();
    reset_transform();
    reset_scenes();
    g_calls.clear();
    // This drops the page hook too, so a hook has to be set after this call; with play_3d_scene
    // that means from its `before` function.
    g_page_hook = nullptr;
    g_page_copies = 0;
    g_phases.clear();
    zox::dos_testing::watch_video_bytes(watch_video_byte);
}

const std::vector<VideoCall>& video_calls() { return g_calls; }
void on_page_copy(std::function<void(const uint8_t* page)> hook) { g_page_hook = std::move(hook); }
int page_copies() { return g_page_copies; }
const std::vector<VideoPhase>& video_phases() { return g_phases; }

std::vector<uint8_t> screen() {
    const zox::Vga& vga = zox::current_machine().vga();
    std::vector<uint8_t> out(64000);
    for (uint32_t o = 0; o < 64000; ++o) out[o] = vga.read(static_cast<uint16_t>(o));
    return out;
}

std::array<uint8_t, 3> dac(int entry) {
    const zox::Vga& vga = zox::current_machine().vga();
    return {vga.dac(entry, 0), vga.dac(entry, 1), vga.dac(entry, 2)};
}

std::vector<uint8_t> dac() {
    std::vector<uint8_t> out(768);
    for (int i = 0; i < 256; ++i) {
        const std::array<uint8_t, 3> rgb = dac(i);
        std::copy(rgb.begin(), rgb.end(), out.begin() + 3 * i);
    }
    return out;
}

uint32_t dac_writes(int entry) { return zox::current_machine().vga().dac_entry_writes(entry); }
int64_t now_ns() { return zox::current_machine().now_ns(); }
int64_t frames_now() { return zox::current_machine().frames_scanned(); }

std::vector<uint8_t> dac_palette(const zoxfile::Picture& picture) {
    std::vector<uint8_t> out(768);
    // Drops the two low bits: 255 becomes 63 and 23 becomes 5.
    for (int i = 0; i < 768; i++) out[i] = static_cast<uint8_t>(picture.palette[i] >> 2);
    return out;
}

void Extent::take(const int16_t* sx, const int16_t* sy, const int16_t* sz, int points) {
    for (int i = 0; i < points; i++) {
        // The starting limits of plus and minus 2^20 lie outside the int16_t range, so the first
        // vertex taken replaces both.
        sx_min = std::min<int>(sx_min, sx[i]);
        sx_max = std::max<int>(sx_max, sx[i]);
        sy_min = std::min<int>(sy_min, sy[i]);
        sy_max = std::max<int>(sy_max, sy[i]);
        sz_min = std::min<int>(sz_min, sz[i]);
        sz_max = std::max<int>(sz_max, sz[i]);
    }
}

Played play_3d_scene(const std::filesystem::path& dir, void (*scene)(), const Projection& projection,
                     uint8_t page0, const std::function<void()>& before,
                     const std::function<std::pair<uint16_t, uint16_t>(int64_t call)>& query) {
    Played run;
    const auto take_extent = [&] { run.take(projection.sx, projection.sy, projection.sz, projection.points); };
    zox::testing::ScriptedSong scripted([&](int64_t call, int64_t) {
        // The tables still hold the last projected frame when a query arrives, so each query after
        // the first records the frame before it. With 10 queries, nine frames are taken here and
        // the tenth after the run.
        if (call > 0) take_extent();  // the frame before this one
        return query(call);
    });
    zox::MachineConfig config;
    config.current_dir = dir;
    // The LL suffix makes the product 64-bit; as plain int it would overflow.
    config.max_ns = 300LL * 1000000000;
    run.out = zox::testing::run_offline(
        [&] {
            fresh_state();
            // The mode is set ahead of `before`, so DAC entries that function writes are not
            // followed by another mode set. The page is filled last, over whatever `before` left
            // in those 64,000 bytes.
            bios_set_mode(0x13);
            if (before) before();
            std::memset(spare_page0, page0, 64000);
            scene();
            // Read here because the machine is current only while the program runs. If the scene
            // does not return normally, these results keep their empty defaults.
            run.end_frame = frames_now();
            run.screen = screen();
            run.dac = dac();
        },
        config);
    run.calls = scripted.calls();
    // Without a query no frame counts as drawn, and the extent keeps its starting limits, with
    // each minimum above its maximum.
    if (run.calls > 0) take_extent();
    return run;
}

bool write_png(const std::filesystem::path& path, int width, int height, const uint8_t* rgb) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, so a failure in any later png call
    // ends in this cleanup. The null test comes first because png_jmpbuf needs a valid png.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; y++) png_write_row(png, rgb + static_cast<size_t>(y) * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only at the close, so its result decides success.
    return std::fclose(f) == 0;
}

bool write_png(const std::filesystem::path& path, const uint8_t* pixels, const uint8_t* rgb768) {
    std::vector<uint8_t> rgb(320 * 200 * 3);
    // Each index selects three palette bytes: index 5 takes bytes 15 to 17.
    for (int i = 0; i < 320 * 200; ++i)
        for (int k = 0; k < 3; ++k) rgb[3 * i + k] = rgb768[3 * pixels[i] + k];
    return write_png(path, 320, 200, rgb.data());
}

}  // namespace scene

// The program's block moves into video memory, logged on their way to the machine.
extern "C" void __real__Z12copy_to_a000tPKhj(uint16_t offset, const uint8_t* source, uint32_t count);
// The linker's --wrap sends calls to the __wrap_ name and keeps the original under __real_. Both
// carry the mangled C++ name, which encodes the parameter types, so a changed signature needs new
// names here and in the link options.
extern "C" void __real__Z9fill_a000thj(uint16_t offset, uint8_t value, uint32_t count);

extern "C" void __wrap__Z12copy_to_a000tPKhj(uint16_t offset, const uint8_t* source, uint32_t count) {
    using namespace scene;
    VideoCall c;
    c.offset = offset;
    c.count = count;
    // Only the pointer is logged, so the bytes may have changed by the time the log is read. The
    // page hook sees them at the moment of the copy.
    c.source = source;
    c.ns = zox::machine_running() ? zox::current_machine().now_ns() : 0;
    g_calls.push_back(c);
    if (offset == 0 && count == 64000) {
        // Whole pages from other buffers reach the hook but are not counted. The hook runs before
        // the real copy, so screen() called from it still gives the previous picture.
        if (source == spare_page0) ++g_page_copies;
        if (g_page_hook) g_page_hook(source);
    }
    __real__Z12copy_to_a000tPKhj(offset, source, count);
}

extern "C" void __wrap__Z9fill_a000thj(uint16_t offset, uint8_t value, uint32_t count) {
    using namespace scene;
    VideoCall c;
    c.fill = true;
    c.offset = offset;
    c.count = count;
    c.value = value;
    c.ns = zox::machine_running() ? zox::current_machine().now_ns() : 0;
    g_calls.push_back(c);
    // A fill of any size or offset opens a new phase, and single-byte accesses count towards it
    // until the next fill.
    g_phases.push_back({c.ns, -1, -1});
    __real__Z9fill_a000thj(offset, value, count);
}
