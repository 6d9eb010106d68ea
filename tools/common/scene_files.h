// The show's picture files, MULBA000.ZOX to MULBA008.ZOX: which scene reads each, the size
// it shows and the palette entries its pixels may use there. The picture tool's help,
// `encode --for` and `check` and the art's tests all read this one table.
#pragma once

#include <bitset>
#include <optional>
#include <string>
#include <vector>

namespace zoxfile {

struct SceneFile {
    const char* name;    // "MULBA006.ZOX"
    const char* scene;   // the scene function that shows it
    const char* what;    // what it is in that scene
    int width, height;   // the picture the scene shows
    std::bitset<256> may_use;  // the colours its pixels may use
    const char* colours;       // the same in words, for the help
    // Colours the scene shows other than from this file's palette, and how (a clause about
    // "them"): a pixel in them comes out wrong.
    struct Foreign {
        int first, last;
        const char* why;
    };
    std::vector<Foreign> foreign;
    bool entry0_black = false;   // palette entry 0 must be black, for the reason below
    bool entry0_screen = false;  // the scene shows colour 0 itself, even where no pixel has it
    const char* entry0_why = "";
    bool transparent0 = false;  // colour 0 is never drawn (a see-through texture)
    int ramp_first = -1, ramp_last = -1;  // a shading ramp the scene draws in, dark to bright
    const char* palette_from = nullptr;   // the file whose palette shows this picture
};

const std::vector<SceneFile>& scene_files();

// The entry for `name` (MULBA006.ZOX, mulba006.zox or MULBA006; a path's folders are
// ignored), if it is one of the show's picture files.
std::optional<SceneFile> scene_file(const std::string& name);

// The sizes the scenes show, for telling whether a picture fits any of them.
bool matches_a_scene_size(int width, int height);

}  // namespace zoxfile
