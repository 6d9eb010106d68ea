#include "scenes/scenes.h"

// Each scene's source keeps its own state and knows how to put it back.
void reset_intro();
void reset_fire_zox();
void reset_tex_into();
void reset_shield2();
void reset_tex3();
void reset_viewpic();
void reset_web_cude();
void reset_gouradec();
void reset_viewpic2();
void reset_scroll();

void reset_scenes() {
    reset_intro();
    reset_fire_zox();
    reset_tex_into();
    reset_shield2();
    reset_tex3();
    reset_viewpic();
    reset_web_cude();
    reset_gouradec();
    reset_viewpic2();
    reset_scroll();
}
