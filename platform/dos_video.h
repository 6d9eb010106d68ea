// The single-byte video-memory calls of dos.h, their runs and the port write, inline: some
// scenes make tens of millions of them, and a call into the machine for each cost more than
// the access itself. Only dos.h includes this; the demo code uses the functions dos.h
// declares, nothing here.
//
// The inline path is the machine's own access and charge: the byte goes to (or comes from)
// the VGA as Vga::write/read address it, and the clock advances by one byte's cost. An
// access whose charge would reach a retrace start, the time limit or a stop, and every
// access while a test watches them (dos_testing.h), takes the out-of-line path, which
// makes the access and then charges through Machine::advance().
#pragma once

#include <cstdint>

#include "platform/machine.h"
#include "platform/vga.h"

namespace zox::detail {
// The test's watch of single-byte accesses (dos_testing.h), or null.
extern void (*g_video_byte_watch)(bool write);
void poke_a000_slow(Machine& m, uint16_t offset, uint8_t value);
uint8_t peek_a000_slow(Machine& m, uint16_t offset);
}  // namespace zox::detail

// A port write: the VGA's ports go to the VGA; every port costs its time.
inline void outportb(uint16_t port, uint8_t value) {
    zox::Machine& m = zox::current_machine();
    if (port >= 0x3C0 && port <= 0x3DF) m.vga().port_write(port, value);
    if (!m.advance_within_period(m.config().costs.port_ns)) [[unlikely]]
        m.advance(m.config().costs.port_ns);
}

inline void poke_a000(uint16_t offset, uint8_t value) {
    zox::Machine& m = zox::current_machine();
    if (!zox::detail::g_video_byte_watch && m.advance_within_period(m.config().costs.video_byte_ns)) [[likely]] {
        m.vga().write(offset, value);
        return;
    }
    zox::detail::poke_a000_slow(m, offset, value);
}

inline uint8_t* a000_run(uint32_t count) {
    zox::Machine& m = zox::current_machine();
    if (zox::detail::g_video_byte_watch || !m.vga().chain4()) return nullptr;
    if (!m.advance_within_period(static_cast<int64_t>(count) * m.config().costs.video_byte_ns)) return nullptr;
    return m.vga().chain4_screen();
}

inline uint8_t peek_a000(uint16_t offset) {
    zox::Machine& m = zox::current_machine();
    if (!zox::detail::g_video_byte_watch && m.advance_within_period(m.config().costs.video_byte_ns)) [[likely]]
        return m.vga().read(offset);
    return zox::detail::peek_a000_slow(m, offset);
}
