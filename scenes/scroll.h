// The end scroller: two full-screen pictures stacked between two black pages in the
// unchained video memory, scrolled up one pixel row per frame, then the music faded out.
#pragma once

// The scroller keeps no state between calls: nothing to put back.
void reset_scroll();
