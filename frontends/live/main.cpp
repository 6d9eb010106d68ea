// zoxmulb: the show in a window, with its sound.
#include <cstdio>
#include <exception>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "demo/zox_mulb.h"
#include "frontends/common/data_dir.h"
#include "frontends/common/exit_status.h"
#include "frontends/live/app.h"
#include "frontends/live/options.h"
#include "frontends/live/thumbnails.h"
#include "frontends/common/show_scenes.h"
#include "frontends/common/show_time.h"
#include "platform/host.h"

int main(int argc, char** argv) {
    const auto program = [] { zox_mulb_main(); };
    // Started as its own scene finder (SceneTableProcess), the program makes the table.
    if (const int status = zox::scene_finder_child(argc, argv, program); status >= 0) return status;
    zox::host::attach_parent_console();
    zox::host::prepare_console();
    const std::vector<std::string> args = zox::host::arguments(argc, argv);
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
        return zox::kUsageStatus;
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
            return zox::kUsageStatus;
        }
    }
    const zox::DataLookup data = zox::find_data_dir(o.data_dir, zox::executable_path(argc > 0 ? argv[0] : nullptr));
    if (!data.found) std::fprintf(stderr, "%s\n", zox::data_not_found_message("zoxmulb", data).c_str());
    setup.current_dir = data.dir;
    setup.fullscreen = o.fullscreen;
    setup.volume = o.volume;
    setup.mute = o.mute;
    // The scenes' starts and the show's length, for the seeking keys and the on-screen
    // display: the show run once more, unheard, in a child process while this one plays
    // (before the window when --start names a scene, so that a name the show lacks is
    // reported at once). Started here, before this process has any thread of its own.
    // The timeline's previews, from a run of their own (which starts no thread here, so it
    // comes first). Without them the timeline previews the scene and the time alone.
    zox::live::Thumbnails thumbnails;
    if (std::string why; thumbnails.start(setup.current_dir, program, why)) setup.thumbnails = &thumbnails;
    zox::SceneTableProcess table_process;
    if (std::string why; table_process.start(setup.current_dir, program, why)) {
        setup.scenes = table_process.table();
    } else {
        // No child: the table is made here and now, before the show.
        std::promise<zox::SceneTable> made;
        made.set_value(zox::make_scene_table(setup.current_dir, program));
        setup.scenes = made.get_future().share();
    }
    if (start && !start->scene.empty()) {
        std::string error;
        std::optional<int64_t> at;
        try {
            at = zox::resolve_show_time(*start, setup.scenes.get(), error);
        } catch (const std::exception& e) {
            error = std::string("no table of scenes (") + e.what() + ")";
        }
        if (!at) {
            std::fprintf(stderr, "zoxmulb: --start: %s\n", error.c_str());
            return zox::kUsageStatus;
        }
        setup.start_ns = *at;
    } else if (start) {
        setup.start_ns = start->ns;
    }
    return zox::live::live_main(program, setup);
}
