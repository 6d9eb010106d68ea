// Hostile tracker modules written byte by byte: MODs and S3Ms with loops past their samples,
// no or many channels, no orders, jumps that never end, extreme speeds and tempos, pointers
// past the file and files cut short, each with what the kit must make of it. The kit tests
// play every one of them; the module fuzzer's corpus is written from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kit_tests {

// ---- MOD -------------------------------------------------------------------------------

struct ModSample {
    uint16_t words = 0;  // length in 16-bit words
    uint8_t volume = 64;
    uint16_t loop_start = 0, loop_words = 1;  // in words; a loop of 1 word is none
    std::vector<int8_t> data;                 // what follows the patterns (may be short)
};

struct ModCell {
    uint16_t period = 0;
    uint8_t sample = 0, effect = 0, param = 0;
};

struct ModSpec {
    int channels = 4;      // 4 writes M.K., 1-9 xCHN, 10-32 xxCH
    int song_length = 1;   // the byte at 950
    std::vector<uint8_t> orders = {0};
    int patterns = 1;      // patterns written after the header
    std::vector<ModSample> samples;  // up to 31; the rest empty
    // cells[pattern][row * channels + channel]; missing cells are empty
    std::vector<std::vector<ModCell>> cells;
};

inline ModSample square_sample(uint16_t words = 32, bool looped = true) {
    ModSample s;
    s.words = words;
    s.loop_start = 0;
    s.loop_words = looped ? words : 1;
    for (int i = 0; i < 2 * words; ++i) s.data.push_back(static_cast<int8_t>((i / 16) % 2 ? 64 : -64));
    return s;
}

inline std::vector<uint8_t> mod_bytes(const ModSpec& m) {
    std::vector<uint8_t> b(20, 0);
    const std::string title = "crafted";
    std::copy(title.begin(), title.end(), b.begin());
    auto word = [&b](uint16_t w) {
        b.push_back(static_cast<uint8_t>(w >> 8));
        b.push_back(static_cast<uint8_t>(w & 0xFF));
    };
    for (size_t i = 0; i < 31; ++i) {
        b.insert(b.end(), 22, 0);
        const ModSample s = i < m.samples.size() ? m.samples[i] : ModSample{};
        word(s.words);
        b.push_back(0);
        b.push_back(s.volume);
        word(s.loop_start);
        word(s.loop_words);
    }
    b.push_back(static_cast<uint8_t>(m.song_length));
    b.push_back(127);
    for (size_t i = 0; i < 128; ++i) b.push_back(i < m.orders.size() ? m.orders[i] : 0);
    std::string tag = "M.K.";
    if (m.channels != 4)
        tag = m.channels < 10 ? std::to_string(m.channels) + "CHN" : std::to_string(m.channels) + "CH";
    b.insert(b.end(), tag.begin(), tag.end());
    for (int p = 0; p < m.patterns; ++p)
        for (int i = 0; i < 64 * m.channels; ++i) {
            ModCell c;
            if (p < static_cast<int>(m.cells.size()) && i < static_cast<int>(m.cells[p].size())) c = m.cells[p][i];
            b.push_back(static_cast<uint8_t>((c.sample & 0xF0) | ((c.period >> 8) & 0x0F)));
            b.push_back(static_cast<uint8_t>(c.period & 0xFF));
            b.push_back(static_cast<uint8_t>(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)));
            b.push_back(c.param);
        }
    for (const ModSample& s : m.samples)
        for (int8_t v : s.data) b.push_back(static_cast<uint8_t>(v));
    return b;
}

// A pattern of `channels` channels with a note of sample 1 on channel 0 every `every` rows.
inline std::vector<ModCell> mod_beat(int channels, int every = 4) {
    std::vector<ModCell> cells(static_cast<size_t>(64 * channels));
    for (int r = 0; r < 64; r += every) cells[static_cast<size_t>(r * channels)] = {428, 1, 0, 0};
    return cells;
}

// ---- S3M -------------------------------------------------------------------------------

struct S3mSpec {
    int channels = 4;  // enabled channels 0..32, from the first
    std::vector<uint8_t> orders = {0};  // 255 ends the list, 254 is skipped
    int speed = 6, tempo = 125;
    int global_volume = 64, master_volume = 0xB0;
    uint32_t sample_length = 32, loop_end = 32;
    bool looped = true;
    uint32_t sample_pointer = 0;   // in paragraphs; 0: where the data really is
    int pattern_pointer = -1;      // in paragraphs; -1: where the pattern really is
    // One row of packed events repeated on every row, after the note every 4 rows.
    std::vector<uint8_t> row_extra;
    std::string title = "crafted";
};

inline std::vector<uint8_t> s3m_bytes(const S3mSpec& m) {
    std::vector<uint8_t> b;
    auto u8 = [&b](int v) { b.push_back(static_cast<uint8_t>(v)); };
    auto u16 = [&b](int v) {
        b.push_back(static_cast<uint8_t>(v & 0xFF));
        b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    };
    auto put16 = [&b](size_t at, int v) {
        b[at] = static_cast<uint8_t>(v & 0xFF);
        b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    };
    auto put32 = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto align = [&b] {
        while (b.size() % 16) b.push_back(0);
    };
    const int ordnum = static_cast<int>(m.orders.size());
    b.insert(b.end(), m.title.begin(), m.title.end());
    b.resize(28, 0);
    u8(0x1A); u8(16); u8(0); u8(0);
    u16(ordnum); u16(1); u16(1); u16(0); u16(0x1320); u16(2);
    for (char c : std::string("SCRM")) u8(c);
    u8(m.global_volume); u8(m.speed); u8(m.tempo); u8(m.master_volume); u8(16); u8(0);
    b.resize(b.size() + 10, 0);
    for (int i = 0; i < 32; ++i) u8(i < m.channels ? (i % 16) : 255);
    for (uint8_t o : m.orders) u8(o);
    const size_t para = b.size();
    u16(0); u16(0);
    align();
    const size_t ins = b.size();
    b.resize(b.size() + 0x50, 0);
    align();
    const size_t pat = b.size();
    std::vector<uint8_t> packed;
    for (int r = 0; r < 64; ++r) {
        if (m.channels > 0 && r % 4 == 0) {
            packed.push_back(0x20);
            packed.push_back(0x40);
            packed.push_back(1);
        }
        packed.insert(packed.end(), m.row_extra.begin(), m.row_extra.end());
        packed.push_back(0);
    }
    u16(static_cast<int>(packed.size()) + 2);
    b.insert(b.end(), packed.begin(), packed.end());
    align();
    const size_t smp = b.size();
    for (uint32_t i = 0; i < 32; ++i) u8((i / 16) % 2 ? 188 : 68);
    const uint32_t sample_para = m.sample_pointer ? m.sample_pointer : static_cast<uint32_t>(smp >> 4);
    b[ins] = 1;
    b[ins + 13] = static_cast<uint8_t>((sample_para >> 16) & 0xFF);
    put16(ins + 14, static_cast<int>(sample_para & 0xFFFF));
    put32(ins + 16, m.sample_length);
    put32(ins + 20, 0);
    put32(ins + 24, m.loop_end);
    b[ins + 28] = 64;
    b[ins + 31] = m.looped ? 1 : 0;
    put16(ins + 32, 8363);
    for (size_t i = 0; i < 4; ++i) b[ins + 0x4C + i] = static_cast<uint8_t>("SCRS"[i]);
    put16(para, static_cast<int>(ins >> 4));
    put16(para + 2, m.pattern_pointer >= 0 ? m.pattern_pointer : static_cast<int>(pat >> 4));
    return b;
}

// ---- The collection --------------------------------------------------------------------

struct CraftedModule {
    std::string name;  // a file name for it
    std::vector<uint8_t> bytes;
    bool plays;        // true: the kit plays it; false: it refuses it with its error
    int channels = -1; // the channel count the kit reports when it plays, -1 unchecked
};

inline std::vector<CraftedModule> crafted_modules() {
    std::vector<CraftedModule> out;
    auto add = [&out](std::string name, std::vector<uint8_t> bytes, bool plays, int channels = -1) {
        out.push_back({std::move(name), std::move(bytes), plays, channels});
    };

    // The invert loop (EFx) walks a sample's loop and flips its bytes as it goes: with the
    // loop far past the sample's data, a careless player writes outside the sample.
    {
        ModSpec m;
        ModSample s = square_sample(16, false);
        s.loop_start = 30000;
        s.loop_words = 30000;
        m.samples = {s};
        m.cells = {std::vector<ModCell>(64 * 4)};
        for (int r = 0; r < 64; ++r) m.cells[0][r * 4] = {static_cast<uint16_t>(r % 8 ? 0 : 428), 1, 0x0E, 0xFF};
        add("INVLOOP.MOD", mod_bytes(m), true, 4);
    }
    {
        ModSpec m;
        ModSample s = square_sample(16, false);
        s.loop_start = 0;
        s.loop_words = 0xFFFF;  // a loop far longer than the sample
        m.samples = {s};
        m.cells = {mod_beat(4, 2)};
        add("LONGLOOP.MOD", mod_bytes(m), true, 4);
    }
    {
        ModSpec m;
        ModSample s = square_sample(32);
        s.words = 0xFFFF;  // says 128 KB; the file holds 64 bytes
        m.samples = std::vector<ModSample>(31, s);
        m.cells = {mod_beat(4, 1)};
        add("SHORTSMP.MOD", mod_bytes(m), true, 4);
    }
    {
        ModSpec m;
        m.channels = 32;
        m.samples = {square_sample()};
        m.cells = {mod_beat(32, 1)};
        for (int r = 0; r < 64; ++r)
            for (int c = 1; c < 32; ++c) m.cells[0][static_cast<size_t>(r * 32 + c)] = {static_cast<uint16_t>(113 + 8 * c), 1, 0, 0};
        add("CH32.MOD", mod_bytes(m), true, 32);
    }
    {
        ModSpec m;
        m.song_length = 0;
        m.samples = {square_sample()};
        m.cells = {mod_beat(4)};
        add("NOORDER.MOD", mod_bytes(m), true, 4);
    }
    {
        ModSpec m;  // a position jump to itself on its first row: a song that never moves
        m.samples = {square_sample()};
        m.cells = {mod_beat(4)};
        m.cells[0][1] = {0, 0, 0x0B, 0};
        add("JUMPSELF.MOD", mod_bytes(m), true, 4);
    }
    {
        ModSpec m;  // two orders that jump to each other, breaking to rows that jump back
        m.song_length = 2;
        m.orders = {0, 1};
        m.patterns = 2;
        m.samples = {square_sample()};
        m.cells = {mod_beat(4), mod_beat(4)};
        m.cells[0][2 * 4 + 1] = {0, 0, 0x0B, 1};
        m.cells[0][2 * 4 + 2] = {0, 0, 0x0D, 0x10};
        m.cells[1][3 * 4 + 1] = {0, 0, 0x0B, 0};
        m.cells[1][3 * 4 + 2] = {0, 0, 0x0D, 0x02};
        add("JUMPLOOP.MOD", mod_bytes(m), true, 4);
    }
    {
        ModSpec m;  // a pattern loop inside a pattern loop, with delays on every row
        m.samples = {square_sample()};
        m.cells = {mod_beat(4)};
        for (int r = 0; r < 64; ++r) m.cells[0][static_cast<size_t>(r * 4 + 3)] = {0, 0, 0x0E, 0xEF};
        m.cells[0][0 * 4 + 1] = {0, 0, 0x0E, 0x60};
        m.cells[0][1 * 4 + 2] = {0, 0, 0x0E, 0x60};
        m.cells[0][2 * 4 + 2] = {0, 0, 0x0E, 0x6F};
        m.cells[0][3 * 4 + 1] = {0, 0, 0x0E, 0x6F};
        add("LOOPLOOP.MOD", mod_bytes(m), true, 4);
    }
    {
        ModSpec m;  // speed 1 at the fastest tempo, then the slowest speed at the slowest tempo
        m.song_length = 2;
        m.orders = {0, 1};
        m.patterns = 2;
        m.samples = {square_sample()};
        m.cells = {mod_beat(4, 1), mod_beat(4, 1)};
        m.cells[0][1] = {0, 0, 0x0F, 0x01};
        m.cells[0][2] = {0, 0, 0x0F, 0xFF};
        m.cells[1][1] = {0, 0, 0x0F, 0x1F};
        m.cells[1][2] = {0, 0, 0x0F, 0x20};
        add("EXTREMES.MOD", mod_bytes(m), true, 4);
    }
    {
        ModSpec m;  // speed 0, which stops a ProTracker song
        m.samples = {square_sample()};
        m.cells = {mod_beat(4)};
        m.cells[0][4 * 4 + 1] = {0, 0, 0x0F, 0x00};
        add("SPEED0.MOD", mod_bytes(m), true, 4);
    }
    {
        ModSpec m;
        m.song_length = 1;
        m.orders = {200};  // a pattern that is not in the file
        m.patterns = 1;
        m.samples = {square_sample()};
        m.cells = {mod_beat(4)};
        add("BADORDER.MOD", mod_bytes(m), true, 4);
    }
    {
        ModSpec m;
        m.samples = {square_sample()};
        m.cells = {mod_beat(4)};
        std::vector<uint8_t> b = mod_bytes(m);
        b.resize(1084 + 300);  // cut inside the first pattern
        add("CUTPAT.MOD", b, true, 4);
        b.resize(1000);  // cut before the format tag: no module at all
        add("CUTHEAD.MOD", b, false);
    }

    // S3M.
    {
        S3mSpec s;
        s.channels = 32;
        add("CH32.S3M", s3m_bytes(s), true, 32);
    }
    {
        S3mSpec s;
        s.orders = {};
        add("NOORDER.S3M", s3m_bytes(s), true, 4);
    }
    {
        S3mSpec s;
        s.orders = {254, 254, 255};  // nothing but markers
        add("MARKERS.S3M", s3m_bytes(s), true, 4);
    }
    {
        S3mSpec s;
        s.speed = 255;
        s.tempo = 255;
        s.row_extra = {0x81, 20, 0xFF};  // T FF on channel 1, every row
        add("FAST.S3M", s3m_bytes(s), true, 4);
    }
    {
        S3mSpec s;
        s.speed = 1;
        s.tempo = 1;
        s.row_extra = {0x81, 20, 0x01};  // tempo slides down below the slowest
        add("SLOW.S3M", s3m_bytes(s), true, 4);
    }
    {
        S3mSpec s;
        s.row_extra = {0x81, 2, 0x00, 0x82, 19, 0xB1};  // B00 and a pattern loop on every row
        add("JUMPS.S3M", s3m_bytes(s), true, 4);
    }
    {
        S3mSpec s;
        s.sample_length = 0xFFFFFF;  // far longer than the file
        s.loop_end = 0x7FFFFFFF;
        add("LONGSMP.S3M", s3m_bytes(s), true, 4);
    }
    {
        S3mSpec s;
        s.sample_pointer = 0xFFFFFF;  // the sample's data far past the end of the file
        s.pattern_pointer = 0xFFFF;
        add("FARPTR.S3M", s3m_bytes(s), true, 4);
    }
    {
        S3mSpec s;
        s.global_volume = 255;
        s.master_volume = 0xFF;
        add("LOUD.S3M", s3m_bytes(s), true, 4);
    }
    {
        std::vector<uint8_t> b = s3m_bytes(S3mSpec{});
        b.resize(0x60);  // cut inside the order list
        add("CUT.S3M", b, false);
    }

    // Not MOD or S3M, or no module at all.
    {
        std::vector<uint8_t> xm(400, 0);
        const std::string head = "Extended Module: crafted";
        std::copy(head.begin(), head.end(), xm.begin());
        xm[37] = 0x1A;
        xm[58] = 0x04;  // version 1.04
        xm[59] = 0x01;
        xm[60] = 20;  // header size
        xm[64] = 1;   // song length
        xm[68] = 2;   // channels
        xm[70] = 0;   // patterns
        xm[76] = 6;   // speed
        xm[78] = 125; // tempo
        add("SONG.XM", xm, false);
    }
    {
        std::vector<uint8_t> it(0xC0 + 16, 0);
        const std::string head = "IMPM";
        std::copy(head.begin(), head.end(), it.begin());
        it[0x20] = 1;  // orders
        it[0x28] = 0x14;
        it[0x29] = 0x02;  // made with 2.14
        it[0x2A] = 0x14;
        it[0x2B] = 0x02;
        it[0x30] = 128;  // global volume
        it[0x31] = 48;
        it[0x32] = 6;
        it[0x33] = 125;
        for (int c = 0; c < 64; ++c) it[0x40 + c] = 32, it[0x80 + c] = 64;
        it[0xC0] = 255;
        add("SONG.IT", it, false);
    }
    add("TEXT.MOD", std::vector<uint8_t>(2000, 'x'), false);
    add("ONEBYTE.MOD", std::vector<uint8_t>(1, 0), false);
    return out;
}

}  // namespace kit_tests
