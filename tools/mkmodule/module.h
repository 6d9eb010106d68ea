// The show's music, MULBA009.ZOX: a 16-channel Scream Tracker 3 module whose samples are
// synthesised and whose patterns are composed here, laid out so that every scene of the
// show finds its song position and row in time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mkmodule/s3m.h"

namespace zoxmod {

// One song position: which scene it carries, its pattern and how long it plays.
struct TimelineEntry {
    int position;
    int pattern;
    const char* scene;
    const char* music;
    int rows;
    const char* speed;  // ticks per row; "3/6" etc. where a pattern mixes row lengths
    int bpm;
    double seconds;
};

// The table of song positions, in playing order (the order list is 0, 1, 2, ...).
const std::vector<TimelineEntry>& timeline();

// A song moment: the start of a row at a position. Position -1 is the song's end.
struct Moment {
    int pos;
    int row;
};

// A stretch of the song that must last at least `seconds` for the scenes to keep up,
// worked out from the machine's costs and the scenes' fixed durations, margin included.
struct Requirement {
    Moment from;
    Moment to;
    double seconds;
    std::string why;
};
std::vector<Requirement> requirements();

// The song positions and rows at which scenes act.
std::vector<Moment> cues();

Module compose_module();
std::vector<uint8_t> make_module_file();

}  // namespace zoxmod
