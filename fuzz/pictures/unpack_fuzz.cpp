// unpack on any 64 KB block and window.
//
// Input: one control byte, the window's four words, then the block (zero past the input).
// Unless the control byte is 0, xmax and ymax are cut to 9 bits, so that most runs explore
// packets and windows instead of decoding up to the pixel limit.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "pictures/unpack.h"

namespace {
uint16_t word_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    std::vector<uint8_t> block(65536, 0);
    std::copy(data + 9, data + std::min<size_t>(size, 9 + 65536), block.begin());
    if (data[0] != 0) {
        block[1] &= 1;
        block[3] &= 1;
    }
    std::vector<uint8_t> buffer(65536, 0);
    unpack(block.data(), buffer.data(), word_at(data + 1), word_at(data + 3), word_at(data + 5),
           word_at(data + 7));
    return 0;
}
