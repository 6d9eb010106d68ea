// The ten scenes, in the order the demo plays them.
#pragma once

void intro();
void fire_cube();
void tex_intro();
void shield_3d();
void strange_plasma_cube();
void show_trac();
void web_cube();
void gourade_3d();
void show_another_piccy();
void end_scroll();

// Back to load-time state for every global of the scenes (for a fresh run).
void reset_scenes();
