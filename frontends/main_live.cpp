// zoxmulb: the show in a window, with its sound.
#include "demo/zox_mulb.h"
#include "frontends/live_app.h"

int main(int, char**) { return zox::live::live_main([] { zox_mulb_main(); }); }
