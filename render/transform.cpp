// The vertex transform and the depth sort shared by the 3D scenes.
#include "render/transform.h"

#include "render/sincos.h"

int16_t z_face[100];
int16_t d_sort[100];

namespace {

// 16-bit wrap of a wider intermediate.
inline int16_t w16(int32_t v) { return static_cast<int16_t>(v); }

// The angles index si and co directly. The scenes keep them within 0..360; any other value is
// brought into 0..359 modulo 360 (the same direction), so no angle can index outside the tables.
inline int16_t angle(int16_t a) {
    if (a >= 0 && a <= 360) return a;
    int16_t r = static_cast<int16_t>(a % 360);
    return r < 0 ? static_cast<int16_t>(r + 360) : r;
}

// One turn step: (p·c ∓ q·s) >> 7 with 16-bit products and sum, flooring shift.
inline int16_t turn_sub(int16_t p, int16_t c, int16_t q, int16_t s) {
    return static_cast<int16_t>(w16(w16(p * c) - w16(q * s)) >> 7);
}
inline int16_t turn_add(int16_t p, int16_t c, int16_t q, int16_t s) {
    return static_cast<int16_t>(w16(w16(p * c) + w16(q * s)) >> 7);
}

}  // namespace

void transform_vertex(int16_t x, int16_t y, int16_t z, int16_t a, int16_t b, int16_t c,
                      int16_t zom, int16_t cx, int16_t cy,
                      int16_t& sx, int16_t& sy, int16_t& sz) {
    a = angle(a);
    b = angle(b);
    c = angle(c);

    // x-y plane by a
    int16_t tx = turn_sub(x, co[a], y, si[a]);
    int16_t ty = turn_add(y, co[a], x, si[a]);
    // y-z plane by b
    int16_t yy = turn_sub(ty, co[b], z, si[b]);
    int16_t tz = turn_add(z, co[b], ty, si[b]);
    // z-x plane by c
    int16_t zz = turn_sub(tz, co[c], tx, si[c]);
    int16_t xx = turn_add(tz, si[c], tx, co[c]);

    // Perspective divide: 32-bit products over the 16-bit zz + 250, truncating. A vertex whose
    // divisor comes to 0 (zz = -250) has no projection; it is put on the centre.
    int16_t d = w16(zz + 250);
    if (d == 0) {
        sx = cx;
        sy = cy;
    } else {
        sx = w16(static_cast<int32_t>(xx) * zom / d + cx);
        sy = w16(static_cast<int32_t>(yy) * zom / d + cy);
    }
    sz = zz;
}

// Selection sort, farthest first. Each pass takes the first largest key still in play, marks it
// with -32000 and writes its face number; a pass that finds no key above -32000 writes face 0.
// A face count beyond the 100 entries of the tables is taken as 100; 0 or less sorts nothing.
//
// The passes take the keys above -32000 from the largest down, equal keys in face order: that
// order is built here in one insertion sort, which keeps equal keys in the order they come.
// The passes left over once those are taken write face 0, and the first of them marks face 0.
void depth_sort(int16_t faces) {
    if (faces > 100) faces = 100;
    int16_t taken = 0;
    for (int16_t fac = 0; fac < faces; fac++) {
        const int16_t key = z_face[fac];
        if (key <= -32000) continue;
        int16_t at = taken;
        for (; at > 0 && z_face[d_sort[at - 1]] < key; at--) d_sort[at] = d_sort[at - 1];
        d_sort[at] = fac;
        taken++;
    }
    for (int16_t temp = 0; temp < taken; temp++) z_face[d_sort[temp]] = -32000;
    if (taken < faces) z_face[0] = -32000;
    for (int16_t temp = taken; temp < faces; temp++) d_sort[temp] = 0;
}

void reset_transform() {
    for (int i = 0; i < 100; i++) {
        z_face[i] = 0;
        d_sort[i] = 0;
    }
}
