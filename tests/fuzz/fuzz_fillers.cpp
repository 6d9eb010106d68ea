// Arbitrary corners, depths, offsets and types for the three polygon fillers and the
// vertex transform: whatever the arguments, nothing is written or read outside the pages
// and tables (AddressSanitizer watches), and nothing overflows (UndefinedBehaviorSanitizer).
#include <cstdint>
#include <cstring>

#include "render/flat.h"
#include "render/gour_inc.h"
#include "render/tex_inc.h"
#include "render/transform.h"

namespace {

// Turns the fuzz input into arguments for one drawing or transform call per run. The bytes are
// consumed in order through one cursor, and once they run out every read gives 0, so an input of
// any length, even an empty one, is a complete case.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    int16_t i16() {
        uint16_t v = 0;
        // The first byte is the high one: 01 02 gives 0102h, and a lone last FF gives FF00h, which
        // is -256.
        for (int k = 0; k < 2; ++k) v = static_cast<uint16_t>(v << 8 | (at < size ? data[at++] : 0));
        return static_cast<int16_t>(v);
    }
    uint8_t u8() { return at < size ? data[at++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    int16_t v[12];
    for (auto& x : v) x = r.i16();
    const uint8_t which = r.u8();
    // The twelve words take bytes 0 to 23 whichever case runs, so byte 24 picks it: 7 % 5 is 2,
    // the textured polygon.
    switch (which % 5) {
    case 0:
        draw_13h_poly(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
        break;
    case 1:
        draw_13h_hline(static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1]), static_cast<uint16_t>(v[2]),
                       static_cast<uint8_t>(v[3]));
        break;
    case 2:
        for (int k = 0; k < 4; ++k) {
            tex_point[0][k] = static_cast<int8_t>(r.u8());
            tex_point[1][k] = static_cast<int8_t>(r.u8());
        }
        draw_tex_poly(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], static_cast<uint16_t>(v[8]), r.u8());
        break;
    case 3:
        draw_gourade_poly(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
        break;
    case 4: {
        int16_t sx, sy, sz;
        transform_vertex(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], sx, sy, sz);
        // Not clamped, so negative counts and counts above the 100 depths filled below reach the
        // sort too.
        const int16_t faces = static_cast<int16_t>(v[9]);
        for (int k = 0; k < 100; ++k) z_face[k] = r.i16();
        depth_sort(faces);
        break;
    }
    }
    return 0;
}
