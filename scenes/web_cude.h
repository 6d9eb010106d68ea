// The web cube: a cube with the same see-through web on all six faces rises into the middle
// of the screen and rocks back and forth; on its cue it shrinks to nothing.
#pragma once

#include <cstdint>

namespace web_cude {

// The model as stored: the corners of a cube 160 units across, and its faces as four
// corner numbers in boundary order.
extern const int16_t cube_point[8][3];
extern const int16_t cube_face[6][4];

// The working copy of the model, filled at the start of web_cube.
extern int16_t point[8][3];
extern int16_t face[6][4];
extern int16_t points, faces;

extern int16_t time;             // frame counter
extern int16_t x_rot, y_rot;     // phase counters, degrees 0..359
extern int16_t xrot, yrot, zrot; // angles derived from the phases every frame
extern int16_t zom;              // projection scale
extern int16_t xpos, ypos;       // centre of the projection
extern int16_t exit;             // end flag
extern int16_t sx[100], sy[100], sz[100];  // per vertex: screen column, row, depth

}  // namespace web_cude

// Loads the web texture into spare_page1, its colours 0..32 into the DAC, and the texture
// corners of the faces.
void init_spider();

void reset_web_cude();
