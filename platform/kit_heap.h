// The kit's memory heap: the blocks memAlloc hands a program and memFree takes back. Used by
// the kit's functions (kit_api.cpp) only; one heap for each run of a machine.
//
// Blocks are sized for the host: a request of n bytes (a DOS record size) gets room for
// n / 11 channel records or n / 20 information records, rounded up, whichever is more, and
// never less than n. Each block is followed by a guard; a damaged guard is reported as a
// damaged heap. The heap's capacity is accounted in DOS terms: each block costs its size
// rounded up to whole paragraphs plus one paragraph of header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace zox {

class KitHeap {
public:
    // memAlloc and memFree: 0 on success, 2 out of memory, 3 heap damaged, 4 size 0 or no
    // place for the result. A new block is zeroed.
    int alloc(uint16_t size, void** block);
    int free(void* block);
    // The bytes the block starting at `block` holds, 0 if no live block starts there.
    size_t block_room(const void* block) const;
    // Room in bytes from `p` to the end of the block that holds it; nullopt if `p` is not
    // inside a block.
    std::optional<size_t> room_from(const void* p) const;

private:
    struct Block {
        std::unique_ptr<uint8_t[]> mem;
        size_t room = 0;
        uint16_t size = 0;
    };
    static bool guard_intact(const Block& b);
    bool intact() const;

    std::map<const uint8_t*, Block> blocks_;
    size_t used_ = 0;
};

}  // namespace zox
