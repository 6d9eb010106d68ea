// The software scaler of the live window: a picture of palette indices blown up into
// 32-bit pixels by nearest neighbour, to any size (the VGA's 4:3 at any window size), with
// whole-number arithmetic only. Each output pixel shows the source pixel under its centre
// (nearest_source, the video's rule too); rows likewise. Each source row is scaled
// once, eight pixels at a time, and copied to the further output rows that show it.
#pragma once

#include <cstdint>
#include <vector>

#include "frontends/live/geometry.h"

namespace zox::live {

class Scaler {
public:
    // Draws `src` (src_w x src_h indices, src_w bytes a row) into the rectangle `dest` of
    // `dst` (`dst_w` x `dst_h` pixels, `pitch` pixels a row), colour i being palette[i]. The
    // part of `dest` outside `dst` is left out.
    void scale(const uint8_t* src, int src_w, int src_h, const uint32_t* palette, uint32_t* dst, int dst_w,
               int dst_h, int pitch, const Rect& dest);

private:
    void prepare(int src_w, int dest_w);

    std::vector<uint32_t> columns_;  // source column of each output column
    int src_w_ = -1, dest_w_ = -1;
};

}  // namespace zox::live
