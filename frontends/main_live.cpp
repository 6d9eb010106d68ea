// zoxmulb: the show in a window, with its sound.
#include <cstdio>
#include <string>
#include <vector>

#include "demo/zox_mulb.h"
#include "frontends/data_dir.h"
#include "frontends/live_app.h"
#include "frontends/live_options.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const zox::live::LiveParseOutcome parsed = zox::live::parse_live_args(args);
    switch (parsed.kind) {
    case zox::live::LiveParseOutcome::Help:
        std::fputs(zox::live::live_usage().c_str(), stdout);
        return 0;
    case zox::live::LiveParseOutcome::Version:
        std::puts(zox::version_line("zoxmulb").c_str());
        return 0;
    case zox::live::LiveParseOutcome::Error:
        std::fprintf(stderr, "zoxmulb: %s\nTry 'zoxmulb --help' for more information.\n", parsed.error.c_str());
        return 2;
    case zox::live::LiveParseOutcome::Run:
        break;
    }
    zox::live::LiveSetup setup;
    const zox::live::LiveOptions& o = parsed.options;
    const zox::DataLookup data = zox::find_data_dir(o.data_dir, zox::executable_path(argc > 0 ? argv[0] : nullptr));
    if (!data.found) std::fprintf(stderr, "%s\n", zox::data_not_found_message("zoxmulb", data).c_str());
    setup.current_dir = data.dir;
    setup.fullscreen = o.fullscreen;
    setup.volume = o.volume;
    setup.mute = o.mute;
    return zox::live::live_main([] { zox_mulb_main(); }, setup);
}
