// The VGA card: four 64 KB planes, the sequencer, CRT controller and graphics controller
// registers the demo programs, the DAC, input status 1, and the scan-out that turns them
// into a picture.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/machine.h"

namespace zox {

class TextConsole;

class Vga {
public:
    Vga();

    // BIOS mode set: registers and DAC to the mode's defaults; clears the mode's regen area.
    void set_bios_mode(uint8_t mode, TextConsole& text);
    uint8_t bios_mode() const { return bios_mode_; }

    // CPU access to segment A000h.
    void write(uint16_t offset, uint8_t value) {
        if (chain4()) {
            mem_[offset] = value;
        } else {
            uint8_t* cell = mem_.data() + cell_of(offset);
            const uint8_t mask = seq_[2];
            for (int p = 0; p < 4; ++p)
                if (mask & (1 << p)) cell[p] = value;
        }
    }
    uint8_t read(uint16_t offset) const {
        if (chain4()) return mem_[offset];
        return mem_[cell_of(offset) + (gc_[4] & 3)];
    }
    // Segment A000h as the CPU sees it in chain-4 mode: read(o) and write(o, v) are this
    // array's byte o while chain4() holds.
    bool chain4() const { return (seq_[4] & 0x08) != 0; }
    uint8_t* chain4_screen() { return mem_.data(); }
    // Block forms of write(): byte i goes to offset + i (wrapping at 64 KB), exactly as
    // `count` single writes would put it.
    void write_block(uint16_t offset, const uint8_t* source, uint32_t count);
    void fill_block(uint16_t offset, uint8_t value, uint32_t count);

    // Ports 3C0h..3DFh. `now_ns` gives the retrace phase for input status 1.
    void port_write(uint16_t port, uint8_t value);
    uint8_t port_read(uint16_t port, int64_t now_ns);

    // Input status 1 at time `ns`, and when its retrace bit next changes after `ns`.
    static bool in_retrace(int64_t ns);
    static int64_t next_retrace_change(int64_t ns);

    VideoMode mode() const;
    // Builds the picture of the current state. Its pixels are an internal buffer or, in mode
    // 13h, video memory itself: valid until the next scan-out or the next write.
    Frame scan_out(const TextConsole& text, int64_t frame_number, int64_t time_ns);
    // The frame scan_out() would give, less its picture: pixels and palette are null.
    Frame frame_without_picture(int64_t frame_number, int64_t time_ns) const;

    // Direct looks at the hardware, for tests and tools. plane() is a copy of plane `p`
    // as it is at the call, valid until the next plane() call for the same plane.
    const uint8_t* plane(int p) const;
    uint8_t plane_byte(int p, uint16_t address) const { return mem_[cell_of(address) + (p & 3)]; }
    uint8_t dac(int entry, int component) const { return dac_[entry * 3 + component]; }
    uint8_t seq(int index) const { return seq_[index & 7]; }
    uint8_t crtc(int index) const { return crtc_[index & 0x1F]; }
    // How often each DAC entry has been written completely (all three components).
    uint32_t dac_entry_writes(int entry) const { return dac_writes_[entry & 0xFF]; }
    uint16_t start_address() const { return static_cast<uint16_t>((crtc_[0x0C] << 8) | crtc_[0x0D]); }

private:
    void load_default_dac(uint8_t mode);

    // Video memory is kept in the order the CPU sees it in chain-4 mode, so that mode 13h
    // reads, writes and scans out as one linear array: the four planes' bytes at address a
    // sit side by side in a cell at bank (a & 3), offset (a & ~3). Bank 0 is then the
    // mode 13h screen byte for byte, and an unchained write is one cell's masked store.
    static constexpr uint32_t kBankSize = 65536;
    static uint32_t cell_of(uint16_t address) {
        return (static_cast<uint32_t>(address & 3) << 16) | (address & 0xFFFCu);
    }

    std::vector<uint8_t> mem_;  // 4 banks of kBankSize
    mutable std::array<std::vector<uint8_t>, 4> plane_copies_;
    uint8_t bios_mode_ = 0x03;
    uint8_t seq_index_ = 0, crtc_index_ = 0, gc_index_ = 0;
    std::array<uint8_t, 8> seq_{};
    std::array<uint8_t, 32> crtc_{};
    std::array<uint8_t, 16> gc_{};
    uint8_t attr_index_ = 0;
    bool attr_flip_ = false;
    std::array<uint8_t, 32> attr_{};
    std::array<uint8_t, 768> dac_{};
    uint8_t dac_write_index_ = 0, dac_write_component_ = 0;
    uint8_t dac_read_index_ = 0, dac_read_component_ = 0;
    uint8_t dac_state_ = 0;  // 3C7h read: 00h after a read index was set, 03h after a write index
    uint8_t pel_mask_ = 0xFF;
    std::array<uint32_t, 256> dac_writes_{};

    std::vector<uint8_t> scan_pixels_;
    std::array<uint8_t, 768> scan_palette_{};
};

}  // namespace zox
