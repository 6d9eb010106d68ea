// zoxmulb-capture: the show, recorded offline.
#include "demo/zox_mulb.h"
#include "frontends/capture/run.h"

int main(int argc, char** argv) { return zox::capture::capture_main(argc, argv, [] { zox_mulb_main(); }); }
