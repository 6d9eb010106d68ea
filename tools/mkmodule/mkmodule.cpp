// mkmodule OUT.ZOX: writes the show's music module.
// mkmodule --timeline: prints the song's positions and the time each scene needs.
#include <cstdio>
#include <cstring>
#include <exception>

#include "tools/common/zoxfile.h"
#include "tools/mkmodule/module.h"

namespace {

// Prints both tables; the running sum of the seconds gives each position its start time and, after
// the last one, the song's length.
void print_timeline() {
    std::printf("pos pat scene                                  music                                 rows speed   bpm  seconds\n");
    double at = 0;
    for (const zoxmod::TimelineEntry& e : zoxmod::timeline()) {
        std::printf("%3d %3d %-38s %-37s %4d %-6s %4d %7.2f  (from %6.2f)\n", e.position, e.pattern, e.scene, e.music,
                    e.rows, e.speed, e.bpm, e.seconds, at);
        // Added after the row is printed, so "from" shows where the position starts, not where it
        // ends.
        at += e.seconds;
    }
    std::printf("length %.2f s\n\nwhat the scenes need:\n", at);
    for (const zoxmod::Requirement& r : zoxmod::requirements()) {
        if (r.to.pos < 0)
            std::printf("  pos %2d row %2d .. end           >= %6.2f s  %s\n", r.from.pos, r.from.row, r.seconds, r.why.c_str());
        else
            std::printf("  pos %2d row %2d .. pos %2d row %2d >= %6.2f s  %s\n", r.from.pos, r.from.row, r.to.pos, r.to.row,
                        r.seconds, r.why.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The count is tested first, so argv[1] exists when it is compared.
    if (argc == 2 && std::strcmp(argv[1], "--timeline") == 0) {
        print_timeline();
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkmodule OUT.ZOX | --timeline\n");
        return 2;
    }
    try {
        // The module is composed before the output is opened: if composing throws, an existing
        // file stays as it was.
        zoxfile::write_bytes(argv[1], zoxmod::make_module_file());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkmodule: %s\n", e.what());
        // 1 means the work failed, 2 above a wrong call.
        return 1;
    }
    return 0;
}
