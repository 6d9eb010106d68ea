/*
 * Emulates a VGA card as register arrays plus 256 KB of video memory, and turns that state into
 * frames. Port writes and BIOS mode sets change the registers and the DAC; the block writes, port
 * reads and scan_out() then consult the same arrays, so a register change takes effect at the next
 * access without any notification. Bit 3 of seq_[4] decides whether memory is addressed linearly
 * or as masked four-plane cells. Retrace timing is computed purely from the time passed in, so no
 * clock is stored here.
 */
#include "platform/vga.h"

#include <algorithm>
#include <cstring>

#include "platform/textmode.h"

namespace zox {

namespace {

// The vertical sync pulse: 2 of the 449 lines of a 70 Hz frame.
constexpr int64_t kSyncPulseNs = 63'600;

// Finds n such that ns lies from frame_start_ns(n) up to, but not including, frame_start_ns(n +
// 1). The division is only an estimate, which rounding can put beside the right frame; the two
// loops settle it against the exact frame starts, and the second never goes below frame 0.
int64_t frame_index(int64_t ns) {
    int64_t n = ns * kFramesPerSecond / 1'000'000'000;
    while (frame_start_ns(n + 1) <= ns) ++n;
    while (n > 0 && frame_start_ns(n) > ns) --n;
    return n;
}

// The EGA colour of a 6-bit rgbRGB attribute value, as 6-bit DAC components.
void ega_colour(int i, uint8_t* rgb) {
    // Each component adds 42 for its primary bit and 21 for its secondary bit, giving 0, 21, 42 or
    // 63. Value 20 (010100b) has primary red and secondary green set, so it becomes 42, 21, 0:
    // brown.
    rgb[0] = static_cast<uint8_t>(42 * ((i >> 2) & 1) + 21 * ((i >> 5) & 1));
    rgb[1] = static_cast<uint8_t>(42 * ((i >> 1) & 1) + 21 * ((i >> 4) & 1));
    rgb[2] = static_cast<uint8_t>(42 * (i & 1) + 21 * ((i >> 3) & 1));
}

// The VGA BIOS's 256-colour palette: the 16 CGA colours, 16 greys, then nine hue wheels of
// 24 colours (three intensities, three saturations each), and 8 blacks.
void default_256(std::array<uint8_t, 768>& dac) {
    static constexpr uint8_t cga[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    for (int i = 0; i < 16; ++i) ega_colour(cga[i], &dac[i * 3]);
    static constexpr uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) dac[(16 + i) * 3] = dac[(16 + i) * 3 + 1] = dac[(16 + i) * 3 + 2] = greys[i];
    static constexpr uint8_t levels[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    int entry = 32;
    for (const auto& l : levels) {
        // Around the wheel: blue, magenta, red, yellow, green, cyan, back to blue; each of
        // the six legs raises or lowers one component in four steps.
        int rgb[3] = {0, 0, 4};  // indices into l
        // Each leg is {component, direction}. After all six the indices are back at {0, 0, 4}, so
        // the wheel closes.
        const int legs[6][2] = {{0, +1}, {2, -1}, {1, +1}, {0, -1}, {2, +1}, {1, -1}};
        for (const auto& leg : legs) {
            for (int step = 0; step < 4; ++step) {
                // The colour is stored before the step, so a leg's end point becomes the first
                // entry of the next leg and no corner appears twice. In the first wheel entry 32
                // is 0, 0, 63 and entry 33 is 16, 0, 63. The nine wheels end at entry 247.
                for (int c = 0; c < 3; ++c) dac[entry * 3 + c] = l[rgb[c]];
                ++entry;
                rgb[leg[0]] += leg[1];
            }
        }
    }
    for (; entry < 256; ++entry) dac[entry * 3] = dac[entry * 3 + 1] = dac[entry * 3 + 2] = 0;
}

}  // namespace

Vga::Vga() {
    mem_.assign(4 * kBankSize, 0);
    // Text frames and copied graphics frames share this buffer, so it must never be smaller than
    // the 64,000 bytes the graphics path writes.
    scan_pixels_.assign(static_cast<size_t>(TextConsole::kWidth) * TextConsole::kHeight, 0);
    // A mode set to text clears the console it is given; at construction there is none to clear,
    // so a temporary one stands in.
    TextConsole scratch;
    set_bios_mode(0x03, scratch);
}

bool Vga::in_retrace(int64_t ns) { return ns - frame_start_ns(frame_index(ns)) < kSyncPulseNs; }

// The pulse occupies the start of each frame, so the next change is either the pulse's end or the
// next frame's start. The result is always later than ns, even when ns falls exactly on a change.
int64_t Vga::next_retrace_change(int64_t ns) {
    const int64_t n = frame_index(ns);
    if (ns - frame_start_ns(n) < kSyncPulseNs) return frame_start_ns(n) + kSyncPulseNs;
    return frame_start_ns(n + 1);
}

void Vga::load_default_dac(uint8_t mode) {
    dac_.fill(0);
    if (mode == 0x13) {
        default_256(dac_);
    } else {
        // Only 64 entries are needed, because scan_out() masks text attributes to 6 bits; entries
        // 64 to 255 stay black.
        for (int i = 0; i < 64; ++i) ega_colour(i, &dac_[i * 3]);
    }
    dac_write_index_ = dac_write_component_ = dac_read_index_ = dac_read_component_ = 0;
    pel_mask_ = 0xFF;
}

void Vga::set_bios_mode(uint8_t mode, TextConsole& text) {
    seq_.fill(0);
    crtc_.fill(0);
    gc_.fill(0);
    attr_.fill(0);
    if (mode == 0x13) {
        bios_mode_ = 0x13;
        // Bit 3 of seq_[4] turns chain-4 on. Together with the zeroed start address, crtc_[0x13] =
        // 0x28 and bit 6 of crtc_[0x14] meet the conditions under which scan_out() hands out video
        // memory without copying.
        seq_[0] = 0x03; seq_[1] = 0x01; seq_[2] = 0x0F; seq_[4] = 0x0E;
        crtc_[0x09] = 0x41; crtc_[0x13] = 0x28; crtc_[0x14] = 0x40; crtc_[0x17] = 0xA3;
        gc_[5] = 0x40; gc_[6] = 0x05; gc_[8] = 0xFF;
        for (int i = 0; i < 16; ++i) attr_[i] = static_cast<uint8_t>(i);
        attr_[0x10] = 0x41;
        // The mode's regen area, 64,000 bytes, cleared through chain-4.
        std::memset(mem_.data(), 0, 64000);
    } else {
        // Every other mode number gets the colour text mode.
        bios_mode_ = 0x03;
        seq_[0] = 0x03; seq_[1] = 0x00; seq_[2] = 0x03; seq_[4] = 0x02;
        crtc_[0x09] = 0x4F; crtc_[0x0A] = 0x0D; crtc_[0x0B] = 0x0E;
        crtc_[0x13] = 0x28; crtc_[0x14] = 0x1F; crtc_[0x17] = 0xA3;
        gc_[5] = 0x10; gc_[6] = 0x0E; gc_[8] = 0xFF;
        static constexpr uint8_t text_attr[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
        for (int i = 0; i < 16; ++i) attr_[i] = text_attr[i];
        attr_[0x10] = 0x0C;
        text.clear();
    }
    // Takes bios_mode_ rather than mode, so that an unsupported number gets the DAC of the text
    // mode it fell back to.
    load_default_dac(bios_mode_);
}

void Vga::write_block(uint16_t offset, const uint8_t* source, uint32_t count) {
    if (chain4()) {
        // Linear memory: one copy up to each 64 KB wrap.
        for (uint32_t done = 0; done < count;) {
            const uint32_t at = (offset + done) & 0xFFFF;
            // At least 1, since at is at most 65,535, so the loop always advances. With offset
            // 0xFFF0 and count 32, the first pass copies 16 bytes to the end of the bank and the
            // second copies 16 to its start.
            const uint32_t n = std::min(count - done, kBankSize - at);
            std::memcpy(mem_.data() + at, source + done, n);
            done += n;
        }
        return;
    }
    const uint8_t mask = seq_[2];
    uint8_t* mem = mem_.data();
    for (uint32_t i = 0; i < count; ++i) {
        // Address 5 lands in bank 1 at offset 4, index 65,540; its four planes are the bytes
        // 65,540 to 65,543. The cast makes the address wrap at 64 KB before the cell is looked up.
        uint8_t* cell = mem + cell_of(static_cast<uint16_t>(offset + i));
        for (int p = 0; p < 4; ++p)
            if (mask & (1 << p)) cell[p] = source[i];
    }
}

void Vga::fill_block(uint16_t offset, uint8_t value, uint32_t count) {
    if (chain4()) {
        for (uint32_t done = 0; done < count;) {
            const uint32_t at = (offset + done) & 0xFFFF;
            const uint32_t n = std::min(count - done, kBankSize - at);
            std::memset(mem_.data() + at, value, n);
            done += n;
        }
        return;
    }
    const uint8_t mask = seq_[2];
    uint8_t* mem = mem_.data();
    // Past 64 KB the same cells come round again with the same value: one pass suffices.
    const uint32_t n = std::min(count, kBankSize);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* cell = mem + cell_of(static_cast<uint16_t>(offset + i));
        for (int p = 0; p < 4; ++p)
            if (mask & (1 << p)) cell[p] = value;
    }
}

// A plane's bytes are spread over all four banks, four apart, so they have to be gathered one by
// one. Each plane has its own buffer, so copies of different planes can be held at once.
const uint8_t* Vga::plane(int p) const {
    std::vector<uint8_t>& copy = plane_copies_[p & 3];
    copy.resize(kBankSize);
    for (uint32_t a = 0; a < kBankSize; ++a) copy[a] = plane_byte(p, static_cast<uint16_t>(a));
    return copy.data();
}

// The index masks match the sizes of the register arrays, so the data ports can use the stored
// index unchecked; widening a mask means enlarging its array.
void Vga::port_write(uint16_t port, uint8_t value) {
    switch (port) {
    case 0x3C0:
        // One port serves for both index and data, in alternation. Reading 3DAh resets the
        // flip-flop, so a program that reads it first knows its next write is taken as an index.
        if (!attr_flip_) attr_index_ = value & 0x1F;
        else attr_[attr_index_] = value;
        attr_flip_ = !attr_flip_;
        break;
    case 0x3C4: seq_index_ = value & 7; break;
    case 0x3C5: seq_[seq_index_] = value; break;
    case 0x3C6: pel_mask_ = value; break;
    case 0x3C7:
        dac_read_index_ = value;
        dac_read_component_ = 0;
        dac_state_ = 0x03;
        break;
    case 0x3C8:
        dac_write_index_ = value;
        dac_write_component_ = 0;
        dac_state_ = 0x00;
        break;
    case 0x3C9:
        dac_[dac_write_index_ * 3 + dac_write_component_] = value & 0x3F;
        if (++dac_write_component_ == 3) {
            dac_write_component_ = 0;
            // Counted before the index moves on, so the write is credited to the entry just
            // completed. The 8-bit index wraps from 255 to 0, which keeps the DAC access in range.
            ++dac_writes_[dac_write_index_];
            ++dac_write_index_;
        }
        break;
    case 0x3CE: gc_index_ = value & 0x0F; break;
    case 0x3CF: gc_[gc_index_] = value; break;
    case 0x3D4: crtc_index_ = value & 0x1F; break;
    case 0x3D5: crtc_[crtc_index_] = value; break;
    default: break;  // nothing listens
    }
}

// Not a passive look at the state: reading 3C9h advances through the DAC components, and reading
// 3DAh resets the attribute flip-flop. Debugging code should use the const accessors instead.
uint8_t Vga::port_read(uint16_t port, int64_t now_ns) {
    switch (port) {
    case 0x3C0: return attr_index_;
    case 0x3C1: return attr_[attr_index_];
    case 0x3C4: return seq_index_;
    case 0x3C5: return seq_[seq_index_];
    case 0x3C6: return pel_mask_;
    case 0x3C7: return dac_state_;
    case 0x3C8: return dac_write_index_;
    case 0x3C9: {
        const uint8_t v = dac_[dac_read_index_ * 3 + dac_read_component_];
        if (++dac_read_component_ == 3) {
            dac_read_component_ = 0;
            ++dac_read_index_;
        }
        return v;
    }
    case 0x3CE: return gc_index_;
    case 0x3CF: return gc_[gc_index_];
    case 0x3D4: return crtc_index_;
    case 0x3D5: return crtc_[crtc_index_];
    case 0x3DA:
        attr_flip_ = false;
        // Bit 3 reports vertical retrace and bit 0 that the display is off; both follow the sync
        // pulse here.
        return in_retrace(now_ns) ? 0x09 : 0x00;
    default: return 0xFF;  // an empty bus
    }
}

VideoMode Vga::mode() const {
    // Tested first because text mode also has chain-4 off and would otherwise be reported as
    // Unchained. A program that clears chain-4 after setting mode 13h moves to Unchained with no
    // further mode set.
    if (bios_mode_ == 0x03) return VideoMode::Text;
    return chain4() ? VideoMode::Mode13h : VideoMode::Unchained;
}

Frame Vga::frame_without_picture(int64_t frame_number, int64_t time_ns) const {
    Frame f;
    f.mode = mode();
    if (f.mode == VideoMode::Text) {
        f.width = TextConsole::kWidth;
        f.height = TextConsole::kHeight;
    }
    f.number = frame_number;
    f.time_ns = time_ns;
    return f;
}

Frame Vga::scan_out(const TextConsole& text, int64_t frame_number, int64_t time_ns) {
    Frame f = frame_without_picture(frame_number, time_ns);
    for (int i = 0; i < 768; ++i) {
        const uint8_t v = dac_[i];
        // Widens 6 bits to 8 by repeating the top two bits at the bottom, so full brightness stays
        // full: 63 becomes 255, 42 becomes 170 and 0 stays 0.
        scan_palette_[i] = static_cast<uint8_t>((v << 2) | (v >> 4));
    }
    if (f.mode == VideoMode::Text) {
        uint8_t attr_palette[16];
        for (int i = 0; i < 16; ++i) attr_palette[i] = attr_[i] & 0x3F;
        text.render(scan_pixels_.data(), attr_palette, frame_number);
    } else {
        // The CRTC walks memory in units of one fetch (four planes side by side): doubleword
        // mode steps four bytes per unit, word mode two, byte mode one.
        const int shift = (crtc_[0x14] & 0x40) ? 2 : ((crtc_[0x17] & 0x40) ? 0 : 1);
        // The offset register counts in pairs of units: 0x28 gives 80 units, or 320 pixels at four
        // per unit. A larger value makes memory rows wider than the screen, and the copy loop
        // below still shows 80 units of each.
        const uint32_t line_units = static_cast<uint32_t>(crtc_[0x13]) * 2;
        const uint32_t start = start_address();
        const uint32_t first = (start << shift) & 0xFFFF;
        // With shift 2 every address is a multiple of four, so cell_of() stays in bank 0 and the
        // copy loop would give the same bytes. The last test excludes starts above 1,536, where
        // the picture wraps at 64 KB and is no longer contiguous; a pel mask needs a copy to be
        // applied to.
        if (shift == 2 && line_units == 80 && pel_mask_ == 0xFF && first + 64000 <= kBankSize) {
            // Mode 13h as the BIOS sets it up: the picture is 64,000 consecutive bytes of
            // bank 0, so the frame shows video memory itself and nothing is copied.
            f.pixels = mem_.data() + first;
            f.palette = scan_palette_.data();
            return f;
        }
        // One cell (the four planes' bytes of one address) per character clock.
        const uint8_t* mem = mem_.data();
        uint8_t* out = scan_pixels_.data();
        for (uint32_t y = 0; y < 200; ++y) {
            const uint32_t line = start + y * line_units;
            for (uint32_t ch = 0; ch < 80; ++ch) {
                // With shift 0, start 16,384, row 1 and cell 2, the address is 16,466, which is
                // bank 2, offset 16,464. The cast wraps addresses past 64 KB to the start.
                const uint16_t addr = static_cast<uint16_t>((line + ch) << shift);
                std::memcpy(out, mem + cell_of(addr), 4);
                out += 4;
            }
        }
        // Masks the colour indices in the copy, so video memory keeps its values.
        if (pel_mask_ != 0xFF)
            for (size_t i = 0; i < 64000; ++i) scan_pixels_[i] &= pel_mask_;
    }
    f.pixels = scan_pixels_.data();
    f.palette = scan_palette_.data();
    return f;
}

}  // namespace zox
