/*
 * Builds, once, a fixed table with one record per picture file and answers lookups against it by
 * file name or by picture size. A private builder fills the records in file order; the first call
 * of the table accessor runs it, and both lookups go through that accessor, so they see the same
 * data. A name lookup hands back a copy of the record, so a caller may change its copy without
 * touching the table.
 */
#include "tools/common/scene_files.h"

#include <algorithm>
#include <cctype>

namespace zoxfile {
namespace {

// Both ends of a range count: {0, 32} sets 33 bits. Overlapping ranges do no harm and a reversed
// one adds nothing, but an end above 255 makes set() throw.
std::bitset<256> entries(std::initializer_list<std::pair<int, int>> ranges) {
    std::bitset<256> b;
    for (const auto& [first, last] : ranges)
        for (int i = first; i <= last; ++i) b.set(static_cast<size_t>(i));
    return b;
}

// The records keep only a pointer to a reason, so it must be text that lives as long as the
// program, as a literal does.
const char* const fade_keeps_0 =
    "the fade-out (fade_down_screen_asm) never changes entry 0: pixels of colour 0 would stay lit";

// The braces fill the fields by position up to the foreign list; the rest keep their defaults
// unless set by name below. In each record the foreign ranges cover exactly the entries that
// may_use leaves out, so a change to one needs the other and the wording in colours.
std::vector<SceneFile> make_table() {
    std::vector<SceneFile> t;
    {
        SceneFile f{"MULBA000.ZOX", "tex_intro", "the cube's three faces, 128 x 128 each, stacked", 128, 384,
                    entries({{0, 255}}), "0-255", {}};
        t.push_back(f);
    }
    {
        SceneFile f{"MULBA001.ZOX", "shield_3d", "the shield's backdrop (56-255 fade in; strange_plasma_cube cycles 1-126)", 320,
                    200, entries({{0, 0}, {33, 126}, {129, 255}}), "0, 33-126, 129-255",
                    {{1, 32, "the shield shows them in its plate's colours (MULBA002.ZOX)"},
                     {127, 128, "the plasma cube shows them in one fixed colour (entry 128 of MULBA002.ZOX)"}}};
        f.entry0_black = true;
        f.entry0_why = "the shield keeps DAC entry 0 black: pixels of colour 0 show black";
        t.push_back(f);
    }
    {
        SceneFile f{"MULBA002.ZOX", "shield_3d", "the shield plate's two faces, 128 x 128 each, stacked", 128, 256,
                    entries({{0, 32}}), "1-32, 0 see-through",
                    {{33, 55, "the shield shows them in the backdrop's colours (MULBA001.ZOX)"},
                     {56, 255, "the shield shows them black, then in the backdrop's colours as they fade in"}}};
        f.transparent0 = true;
        t.push_back(f);
    }
    {
        SceneFile f{"MULBA003.ZOX", "show_trac", "the first picture show", 320, 200, entries({{0, 255}}),
                    "0-255, entry 0 black", {}};
        f.entry0_black = true;
        f.entry0_why = fade_keeps_0;
        t.push_back(f);
    }
    {
        SceneFile f{"MULBA004.ZOX", "web_cube", "the web cube's texture; entry 0 is the empty screen's colour", 128, 128,
                    entries({{0, 32}}), "1-32, 0 see-through",
                    {{33, 255, "the web cube shows them black: it loads only entries 0-32"}}};
        f.transparent0 = true;
        t.push_back(f);
    }
    {
        SceneFile f{"MULBA005.ZOX", "gourade_3d", "the backdrop behind the torus", 320, 200,
                    entries({{0, 140}, {241, 255}}), "0-140, 241-255, entry 0 black; 141-240 the torus's ramp",
                    {{141, 240, "they are the torus's shading ramp: the backdrop would share the torus's colours"}}};
        f.entry0_black = true;
        f.entry0_why = fade_keeps_0;
        // The same 141-240 as the foreign range above: 100 shades, both ends included.
        f.ramp_first = 141;
        f.ramp_last = 240;
        t.push_back(f);
    }
    {
        SceneFile f{"MULBA006.ZOX", "show_another_piccy", "the second picture show", 320, 200, entries({{0, 255}}),
                    "0-255, entry 0 black", {}};
        f.entry0_black = true;
        f.entry0_why = fade_keeps_0;
        t.push_back(f);
    }
    {
        SceneFile f{"MULBA007.ZOX", "end_scroll", "the scroll's first picture; its palette shows both", 320, 200,
                    entries({{0, 255}}), "0-255, entry 0 black", {}};
        f.entry0_black = true;
        f.entry0_screen = true;
        f.entry0_why = "the blank screens before and after the scroll are colour 0";
        t.push_back(f);
    }
    {
        SceneFile f{"MULBA008.ZOX", "end_scroll", "the scroll's second picture, shown in MULBA007's colours", 320, 200,
                    entries({{0, 255}}), "0-255 of MULBA007.ZOX's palette", {}};
        // This must match the name of another record exactly, extension included.
        f.palette_from = "MULBA007.ZOX";
        t.push_back(f);
    }
    return t;
}

}  // namespace

const std::vector<SceneFile>& scene_files() {
    // Built on the first call and kept until the program ends, so references to it stay valid.
    static const std::vector<SceneFile> table = make_table();
    return table;
}

std::optional<SceneFile> scene_file(const std::string& name) {
    // Only '/' parts folders from the name; a name ending in one leaves an empty base, which
    // matches nothing.
    std::string base = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
    // The unsigned char parameter matters: toupper is undefined for negative values other than
    // EOF.
    std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return std::toupper(c); });
    for (const auto& f : scene_files()) {
        const std::string full = f.name;
        if (base == full || base + ".ZOX" == full) return f;
    }
    return std::nullopt;
}

bool matches_a_scene_size(int width, int height) {
    const auto& t = scene_files();
    // Both sides must come from the same record: 320 x 128 fails though each number occurs in the
    // table.
    return std::any_of(t.begin(), t.end(), [&](const SceneFile& f) { return f.width == width && f.height == height; });
}

}  // namespace zoxfile
