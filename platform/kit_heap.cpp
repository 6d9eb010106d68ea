// The kit's memory heap (kit_heap.h): the blocks, their guards and the DOS-sized account.
#include "platform/kit_heap.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

#include "platform/midas.h"

namespace zox {

namespace {

// Keeps live blocks in a map ordered by start address, which serves both exact lookups and the
// search for a pointer inside a block. Allocation checks the guards of all live blocks first,
// while freeing checks only the block it is given. Both move the account by the same cost of the
// requested size, so a freed block gives back exactly what it took.
constexpr size_t kGuardBytes = 16;
constexpr uint8_t kGuardByte = 0xA5;
constexpr size_t kHeapBytes = 256u * 1024;

size_t room_for(uint16_t size) {
    const size_t chans = (size_t{size} + 10) / 11 * sizeof(mpChanInfo);
    const size_t infos = (size_t{size} + 19) / 20 * sizeof(mpInformation);
    const size_t room = std::max({size_t{size}, chans, infos});
    return (room + 15) & ~size_t{15};
}

// Sizes 1 and 16 both cost 32 bytes; 17 costs 48.
size_t heap_cost(uint16_t size) { return ((size_t{size} + 15) & ~size_t{15}) + 16; }

}  // namespace

bool KitHeap::guard_intact(const Block& b) {
    for (size_t i = 0; i < kGuardBytes; ++i)
        if (b.mem[b.room + i] != kGuardByte) return false;
    return true;
}

bool KitHeap::intact() const {
    for (const auto& [start, b] : blocks_)
        if (!guard_intact(b)) return false;
    return true;
}

int KitHeap::alloc(uint16_t size, void** block) {
    if (!block) return 4;
    *block = nullptr;
    if (size == 0) return 4;
    if (!intact()) return 3;
    if (used_ + heap_cost(size) > kHeapBytes) return 2;
    Block b;
    b.room = room_for(size);
    b.size = size;
    b.mem.reset(new (std::nothrow) uint8_t[b.room + kGuardBytes]);
    if (!b.mem) return 2;
    std::memset(b.mem.get(), 0, b.room);
    std::memset(b.mem.get() + b.room, kGuardByte, kGuardBytes);
    // Taken before the move below empties b; moving the unique_ptr leaves the array where it is,
    // so the key stays valid.
    uint8_t* p = b.mem.get();
    blocks_.emplace(p, std::move(b));
    used_ += heap_cost(size);
    *block = p;
    return 0;
}

int KitHeap::free(void* block) {
    auto it = blocks_.find(static_cast<const uint8_t*>(block));
    // Null or an inner pointer also gives 3. A block with a damaged guard stays in the map, so
    // later allocations fail with 3 too.
    if (it == blocks_.end() || !guard_intact(it->second)) return 3;
    used_ -= heap_cost(it->second.size);
    blocks_.erase(it);
    return 0;
}

size_t KitHeap::block_room(const void* block) const {
    auto it = blocks_.find(static_cast<const uint8_t*>(block));
    return it == blocks_.end() ? 0 : it->second.room;
}

std::optional<size_t> KitHeap::room_from(const void* p) const {
    const auto* b = static_cast<const uint8_t*>(p);
    // The first block starting after p; the one before it is the only block that can hold p.
    auto it = blocks_.upper_bound(b);
    if (it == blocks_.begin()) return std::nullopt;
    --it;
    const uint8_t* start = it->first;
    const size_t room = it->second.room;
    // The guard is outside the room: with 32 bytes of room, offset 31 gives 1 and offset 32 gives
    // nullopt.
    if (std::less<const uint8_t*>()(b, start + room)) return room - static_cast<size_t>(b - start);
    return std::nullopt;
}

}  // namespace zox
