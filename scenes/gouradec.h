// The Gouraud object: a depth-shaded torus spins over a full-screen background, rising from
// below while the palette fades up; on its cue it shrinks to nothing and the screen fades out.
//
// The cue is the song's position 28 exactly with a row past 40. A song found past position
// 28 ends the scene too (after that frame, with the closing fade), since the cue could then
// only come back once the song loops, if it ever does.
#pragma once

#include <cstdint>

namespace gouradec {

// The model as stored: 100 vertices of the torus and its 100 four-cornered faces.
extern const int16_t torus_point[100][3];
extern const int16_t torus_face[100][4];

// The working copy of the model, filled at the start of gourade_3d.
extern int16_t point[100][3];
extern int16_t face[100][4];
extern int16_t points, faces;

extern int16_t time;              // frame counter
extern int16_t xrot, yrot, zrot;  // angles, always equal: 4, 7, ..., 358, then back to 1
extern int16_t zom;               // projection scale
extern int16_t xpos, ypos;        // centre of the projection
extern int16_t exit;              // end flag
extern int16_t sx[100], sy[100], sz[100];  // per vertex: screen column, row, depth

}  // namespace gouradec

// Loads the background into spare_page1 with its palette in spare_pal1, then blacks out the
// DAC and the working palette spare_pal0 for the fade-up.
void init_gourade();

void reset_gouradec();
