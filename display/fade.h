// Palette fades: the shared fade-down and the fade-up of each scene that uses one.
// The working palette is always spare_pal0.
#pragma once

void fade_down_screen_asm();  // DAC entries 1..255 to black, 64 retrace-paced passes

void fade_up();       // texture-mapped intro: spare_pal1, entries 0..255, 256 steps, 2 syncs each
void fade_up2();      // shield: one step of entries 56..255 toward spare_pal2
void fade_up_gou();   // Gouraud object: one step of entries 0..255 toward spare_pal1
void fade_up_pic();   // first picture show: spare_pal1, 0..255, 256 steps, 2 syncs each
void fade_up_pic2();  // second picture show: the same, its own copy
