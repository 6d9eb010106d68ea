// zoxmulb: the show in a window, with its sound.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "demo/zox_mulb.h"
#include "frontends/data_dir.h"
#include "frontends/live_app.h"
#include "frontends/live_options.h"
#include "frontends/show_scenes.h"
#include "frontends/show_time.h"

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
    std::optional<zox::ShowTime> start;
    if (o.start) {
        std::string error;
        start = zox::parse_show_time(*o.start, error);
        if (!start) {
            std::fprintf(stderr, "zoxmulb: --start: %s\n", error.c_str());
            return 2;
        }
    }
    const zox::DataLookup data = zox::find_data_dir(o.data_dir, zox::executable_path(argc > 0 ? argv[0] : nullptr));
    if (!data.found) std::fprintf(stderr, "%s\n", zox::data_not_found_message("zoxmulb", data).c_str());
    setup.current_dir = data.dir;
    setup.fullscreen = o.fullscreen;
    setup.volume = o.volume;
    setup.mute = o.mute;
    // The scenes' starts and the show's length, for the seeking keys and the on-screen
    // display: the show run once offline and unheard, while the window opens; before it
    // when --start names a scene, so that a name the show lacks is reported at once.
    const auto program = [] { zox_mulb_main(); };
    const std::filesystem::path dir = setup.current_dir;
    auto make_scenes = [dir, program] { return zox::make_scene_table(dir, program); };
    if (start && !start->scene.empty()) {
        setup.scenes = make_scenes();
        std::string error;
        const std::optional<int64_t> at = zox::resolve_show_time(*start, setup.scenes, error);
        if (!at) {
            std::fprintf(stderr, "zoxmulb: --start: %s\n", error.c_str());
            return 2;
        }
        setup.start_ns = *at;
    } else {
        if (start) setup.start_ns = start->ns;
        setup.make_scenes = make_scenes;
    }
    return zox::live::live_main(program, setup);
}
