/*
 * Records the demo's block copies and fills of video memory while still carrying them out, and
 * lets tests look at the emulated machine. Each wrapped call is logged with its emulated time,
 * then passed to the real function. Whole-page copies also feed the page counter and the hook, and
 * each fill opens a phase that the byte watcher completes. The logs are shared globals, so a test
 * calls fresh_state first and installs its hook afterwards.
 */
#include "scenes_a/support.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "demo/midas2.h"
#include "display/modex_0.h"
#include "platform/dos.h"
#include "platform/dos_testing.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "render/tex_inc.h"
#include "render/transform.h"
#include "scenes/fire_zox.h"
#include "scenes/intro.h"
#include "scenes/shield2.h"
#include "scenes/tex3.h"
#include "scenes/tex_into.h"

namespace scenes_a {

namespace {
std::vector<VideoCall> g_calls;
std::function<void(const uint8_t*)> g_page_hook;
int g_page_copies = 0;
std::vector<VideoPhase> g_phases;

// The first single-byte write and read after each fill_a000.
void watch_video_byte(bool write) {
    // Bytes touched before the first fill belong to no phase and are ignored.
    if (g_phases.empty()) return;
    int64_t& first = write ? g_phases.back().first_poke_ns : g_phases.back().first_peek_ns;
    // A negative time means not seen yet, so later bytes of the same phase leave the first time
    // alone.
    if (first < 0) first = zox::current_machine().now_ns();
}
}  // namespace

const std::vector<VideoCall>& video_calls() { return g_calls; }
void on_page_copy(std::function<void(const uint8_t* page)> hook) { g_page_hook = std::move(hook); }
int page_copies() { return g_page_copies; }
const std::vector<VideoPhase>& video_phases() { return g_phases; }

void fresh_state() {
    reset_modex_0();
    reset_tex_inc();
    reset_transform();
    reset_intro();
    reset_fire_zox();
    reset_tex_into();
    reset_shield2();
    reset_tex3();
    g_calls.clear();
    // Drops the previous test's hook, whose captured references may no longer be alive.
    g_page_hook = nullptr;
    g_page_copies = 0;
    g_phases.clear();
    zox::dos_testing::watch_video_bytes(watch_video_byte);
}

std::vector<uint8_t> screen() {
    const zox::Vga& vga = zox::current_machine().vga();
    std::vector<uint8_t> out(64000);
    for (uint32_t o = 0; o < 64000; ++o) out[o] = vga.read(static_cast<uint16_t>(o));
    return out;
}

// Channels come back in red, green, blue order as the DAC holds them, 0..63 each.
std::array<uint8_t, 3> dac(int entry) {
    const zox::Vga& vga = zox::current_machine().vga();
    return {vga.dac(entry, 0), vga.dac(entry, 1), vga.dac(entry, 2)};
}

int64_t now_ns() { return zox::current_machine().now_ns(); }
uint32_t dac_writes(int entry) { return zox::current_machine().vga().dac_entry_writes(entry); }


void write_png(const std::filesystem::path& path, const uint8_t* pixels, const uint8_t* rgb768) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path.string());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop pi = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, pi, 320, 200, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, pi);
    std::vector<uint8_t> row(320 * 3);
    for (int y = 0; y < 200; ++y) {
        // Each index picks three palette bytes, used unscaled: index 200 takes bytes 600..602.
        for (int x = 0; x < 320; ++x)
            for (int k = 0; k < 3; ++k) row[3 * x + k] = rgb768[3 * pixels[320 * y + x] + k];
        png_write_row(png, row.data());
    }
    png_write_end(png, pi);
    png_destroy_write_struct(&png, &pi);
    std::fclose(f);
}

}  // namespace scenes_a

// The program's block moves into video memory, logged on their way to the machine.
extern "C" void __real__Z12copy_to_a000tPKhj(uint16_t offset, const uint8_t* source, uint32_t count);
// --wrap matches symbol names, so these are the mangled ones, and extern "C" keeps them from being
// mangled again. Changing a parameter type of the wrapped function changes the name needed here.
extern "C" void __real__Z9fill_a000thj(uint16_t offset, uint8_t value, uint32_t count);

extern "C" void __wrap__Z12copy_to_a000tPKhj(uint16_t offset, const uint8_t* source, uint32_t count) {
    using namespace scenes_a;
    VideoCall c;
    c.offset = offset;
    c.count = count;
    c.source = source;
    // Calls can also come with no machine running; they are logged at time 0.
    c.ns = zox::machine_running() ? zox::current_machine().now_ns() : 0;
    g_calls.push_back(c);
    // The hook runs before the real copy, so the screen still shows the previous page. It sees a
    // full page from any source, while the counter takes only those from spare_page0.
    if (offset == 0 && count == 64000) {
        if (source == spare_page0) ++g_page_copies;
        if (g_page_hook) g_page_hook(source);
    }
    __real__Z12copy_to_a000tPKhj(offset, source, count);
}

extern "C" void __wrap__Z9fill_a000thj(uint16_t offset, uint8_t value, uint32_t count) {
    using namespace scenes_a;
    VideoCall c;
    c.fill = true;
    c.offset = offset;
    c.count = count;
    c.value = value;
    c.ns = zox::machine_running() ? zox::current_machine().now_ns() : 0;
    g_calls.push_back(c);
    // Later single-byte accesses are credited to this newest phase; both times start at -1.
    g_phases.push_back({c.ns, -1, -1});
    __real__Z9fill_a000thj(offset, value, count);
}

