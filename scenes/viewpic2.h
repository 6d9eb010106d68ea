// The second picture show, a copy of the first of its own: a full-screen picture faded up
// from black, held until the song reaches its position, then faded out.
#pragma once

// Loads a 320x200 picture into spare_page1 and its palette into spare_pal1, blacks out the
// whole DAC and the working palette spare_pal0, and puts the picture into video memory,
// still invisible, ready for the fade-up.
void view_pic2(const char* the_filename);

// The picture shows keep no state between calls: nothing to put back.
void reset_viewpic2();
