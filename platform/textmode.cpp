/*
 * Keeps the text screen as character and attribute byte pairs and turns it into pixels on demand.
 * Written bytes pass one at a time through put, which stores them at the cursor and calls newline
 * at a row's end. Rendering only reads that buffer and the cursor, so it can be repeated for any
 * frame number.
 */
#include "platform/textmode.h"

#include <cstring>

namespace zox {

extern const uint8_t font437[256][16];

void TextConsole::clear() {
    for (size_t i = 0; i < cells_.size(); i += 2) {
        cells_[i] = ' ';
        cells_[i + 1] = 0x07;
    }
    row_ = column_ = 0;
}

void TextConsole::newline() {
    column_ = 0;
    if (++row_ == kRows) {
        // Source and destination overlap, hence memmove: rows 1 to 24 move up one, and the bottom
        // row must then be blanked.
        std::memmove(cells_.data(), cells_.data() + kColumns * 2, (kRows - 1) * kColumns * 2);
        for (int c = 0; c < kColumns; ++c) {
            cells_[((kRows - 1) * kColumns + c) * 2] = ' ';
            cells_[((kRows - 1) * kColumns + c) * 2 + 1] = attr_;
        }
        row_ = kRows - 1;
    }
}

void TextConsole::put(uint8_t c) {
    switch (c) {
    case '\n': newline(); return;  // the C library's text stream turns LF into CR LF
    case '\r': column_ = 0; return;
    case '\b': if (column_ > 0) --column_; return;
    case '\a': return;
    case '\t':
        // From column 5 this writes three spaces; from 78 it writes two, wraps to column 0 and
        // stops there.
        do put(' '); while (column_ % 8 != 0);
        return;
    default: break;
    }
    cells_[(row_ * kColumns + column_) * 2] = c;
    cells_[(row_ * kColumns + column_) * 2 + 1] = attr_;
    // Wrapping at once keeps column_ below 80 for the next store, so a newline after a full row
    // leaves a blank row.
    if (++column_ == kColumns) newline();
}

void TextConsole::write(std::string_view bytes) {
    for (unsigned char c : bytes) put(c);
}

void TextConsole::render(uint8_t* pixels, const uint8_t* attr_palette, int64_t frame) const {
    // The cursor blinks every 8 frames, blinking characters every 16.
    const bool cursor_on = (frame / 8) % 2 == 0;
    const bool blink_on = (frame / 16) % 2 == 0;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const uint8_t ch = cells_[(r * kColumns + c) * 2];
            const uint8_t at = cells_[(r * kColumns + c) * 2 + 1];
            const uint8_t fg = attr_palette[at & 0x0F];
            // Bit 7 means blink, leaving three background bits: 0x9E is colour 14 on 1, blinking.
            const uint8_t bg = attr_palette[(at >> 4) & 0x07];
            const bool hide = (at & 0x80) && !blink_on;
            // Line-drawing characters C0h..DFh repeat their eighth column into the ninth.
            const bool wide = ch >= 0xC0 && ch <= 0xDF;
            for (int y = 0; y < kCellHeight; ++y) {
                uint8_t bits = hide ? 0 : font437[ch][y];
                // Applied after hide, so the cursor shows even on a blinked-out character.
                if (r == row_ && c == column_ && cursor_on && (y == 13 || y == 14)) bits = 0xFF;
                uint8_t* out = pixels + (r * kCellHeight + y) * kWidth + c * kCellWidth;
                for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80 >> x)) ? fg : bg;
                out[8] = (wide && (bits & 1)) || (bits == 0xFF && r == row_ && c == column_) ? fg : bg;
            }
        }
    }
}

}  // namespace zox
