// The logo intro: five captions of the embedded logo unfold from the centre line, hold and
// melt away, each at its point of the song.
#pragma once

#include <cstdint>

// The namespace takes the source's name with a suffix: `intro` itself is the scene's function.
namespace intro_scene {

// Five (first row, last row) pairs of the logo, in the order the captions are shown.
extern const uint16_t specs[10];
extern uint16_t specs_id;     // index of the pair being shown: 0, 2, 4, 6, 8
extern uint16_t specs_y_pos;  // top screen row of the caption being shown

// Draws `the_buffer` (rows of `width` bytes; 65,536 bytes addressed by 16-bit offsets) into
// video memory `new_width` + 1 columns wide, centred on its own centre column, with no
// vertical scaling and no clipping.
void scale_13h_bitmap(const uint8_t* the_buffer, uint16_t x_pos, uint16_t y_pos, uint16_t width,
                      uint16_t heigth, uint16_t new_width);

// One melt step over screen rows 65..134, in place in video memory.
void intro_fadeout();

}  // namespace intro_scene

void reset_intro();
