// The 80x25 colour text screen: the character/attribute buffer at B800h, the cursor, the
// BIOS teletype with scrolling, and the 9x16 character cells the VGA draws it with.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zox {

// The VGA's character generator: 8x16 cells of code page 437, one byte a row, bit 7 leftmost.
extern const uint8_t font437[256][16];

class TextConsole {
public:
    static constexpr int kColumns = 80;
    static constexpr int kRows = 25;
    static constexpr int kCellWidth = 9;
    static constexpr int kCellHeight = 16;
    static constexpr int kWidth = kColumns * kCellWidth;   // 720
    static constexpr int kHeight = kRows * kCellHeight;    // 400

    TextConsole() { clear(); }

    void clear();  // blanks with grey on black, cursor home
    // The BIOS teletype: prints code page 437 bytes, with CR, LF, BS, TAB and BEL.
    void write(std::string_view bytes);

    uint8_t char_at(int row, int column) const { return cells_[(row * kColumns + column) * 2]; }
    uint8_t attr_at(int row, int column) const { return cells_[(row * kColumns + column) * 2 + 1]; }
    int cursor_row() const { return row_; }
    int cursor_column() const { return column_; }

    // Draws the screen as DAC indices through the attribute controller's palette
    // (`attr_palette[16]`); `frame` drives the cursor and character blink.
    void render(uint8_t* pixels, const uint8_t* attr_palette, int64_t frame) const;

private:
    void put(uint8_t c);
    void newline();

    std::array<uint8_t, kColumns * kRows * 2> cells_{};
    int row_ = 0, column_ = 0;
    uint8_t attr_ = 0x07;
};

}  // namespace zox
