/*
 * Lays out a module as a Scream Tracker 3 file in one growing byte vector. The writer checks the
 * module first, then writes the fixed header with zeroed pointer tables, and appends sample
 * headers, packed patterns and sample data in that order, each on a 16-byte boundary. Pointers are
 * paragraph numbers (offset / 16), filled in once each block's place is known. The small put
 * helpers overwrite bytes that already exist; they never lengthen the vector.
 */
#include "tools/mkmodule/s3m.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace zoxmod {

namespace {

// at() throws if the offset lies outside the vector, so room must be made before any put.
void put8(std::vector<uint8_t>& out, size_t at, uint8_t v) { out.at(at) = v; }
void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out.at(at) = static_cast<uint8_t>(v & 0xFF);
    out.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    put16(out, at, static_cast<uint16_t>(v & 0xFFFF));
    put16(out, at + 2, static_cast<uint16_t>(v >> 16));
}
// Room counts the ending zero and must be at least 1. The zero itself is not written: the bytes
// are expected to be zero already.
void put_text(std::vector<uint8_t>& out, size_t at, const std::string& text, size_t room) {
    const size_t n = std::min(text.size(), room - 1);  // always zero-terminated
    for (size_t i = 0; i < n; ++i) out.at(at + i) = static_cast<uint8_t>(text[i]);
}
// Pads to a 16-byte boundary and returns the paragraph number of the new end.
uint32_t align16(std::vector<uint8_t>& out) {
    while (out.size() % 16 != 0) out.push_back(0);
    return static_cast<uint32_t>(out.size() / 16);
}

// Each used cell starts with a byte holding the channel in its low five bits and flags for what
// follows: a note and volume on channel 3 give 3 + 32 + 64 = 99, then three bytes. A zero byte
// ends the row.
std::vector<uint8_t> pack_pattern(const Pattern& pattern, int channels) {
    std::vector<uint8_t> packed = {0, 0};  // length, filled in below
    for (const auto& row : pattern.rows) {
        for (int c = 0; c < channels; ++c) {
            const Cell& cell = row[c];
            // Channel 0 without flags would be a zero byte and end the row early.
            if (cell.empty()) continue;
            uint8_t what = static_cast<uint8_t>(c);
            // Note and instrument share one flag, so an instrument alone still writes the no-note
            // value before it.
            const bool has_note = cell.note != kNoNote || cell.instrument != 0;
            if (has_note) what |= 32;
            if (cell.volume != kNoVolume) what |= 64;
            if (cell.command != kCmdNone) what |= 128;
            packed.push_back(what);
            if (has_note) {
                packed.push_back(cell.note);
                packed.push_back(cell.instrument);
            }
            if (cell.volume != kNoVolume) packed.push_back(std::min<uint8_t>(cell.volume, 64));
            if (cell.command != kCmdNone) {
                packed.push_back(cell.command);
                packed.push_back(cell.info);
            }
        }
        packed.push_back(0);
    }
    if (packed.size() > 0xFFFF) throw std::invalid_argument("pattern too big");
    // The length includes its own two bytes.
    put16(packed, 0, static_cast<uint16_t>(packed.size()));
    return packed;
}

}  // namespace

// Octave in the high four bits, semitone in the low four: note 57 is octave 4, semitone 9, so 49h.
uint8_t note_byte(int note) {
    if (note < 0 || note >= 8 * 12) throw std::invalid_argument("note out of range");
    return static_cast<uint8_t>(((note / 12) << 4) | (note % 12));
}

std::vector<uint8_t> write_s3m(const Module& m) {
    if (m.channels < 1 || m.channels > kMaxChannels) throw std::invalid_argument("channels");
    if (m.patterns.size() > 200 || m.samples.size() > 99) throw std::invalid_argument("too many");
    if (m.orders.empty() || m.orders.size() > 254) throw std::invalid_argument("orders");
    // With at most 200 patterns, this also keeps the end marker 255 out of the song's own orders.
    for (uint8_t o : m.orders)
        if (o >= m.patterns.size()) throw std::invalid_argument("order names a missing pattern");
    for (const Sample& s : m.samples) {
        if (s.data.empty()) throw std::invalid_argument("empty sample");
        // The loop's end is exclusive, so it may equal the sample's length.
        if (s.loop && (s.loop_start >= s.loop_end || s.loop_end > s.data.size()))
            throw std::invalid_argument("loop outside its sample");
    }

    // The order list is kept even in length, padded with end markers.
    std::vector<uint8_t> orders = m.orders;
    // At least one marker always follows: 10 orders grow to 12 entries, 11 to 12 as well. The
    // header's count includes the markers.
    orders.push_back(255);
    if (orders.size() % 2 != 0) orders.push_back(255);

    const size_t ins = m.samples.size(), pats = m.patterns.size();
    // 96 bytes of header with its channel settings, the orders, two bytes per pointer and 32
    // panning bytes. Whatever is not set below stays 0.
    std::vector<uint8_t> out(96 + orders.size() + 2 * ins + 2 * pats + 32, 0);
    put_text(out, 0, m.title, 28);
    put8(out, 28, 0x1A);
    put8(out, 29, 16);
    put16(out, 32, static_cast<uint16_t>(orders.size()));
    put16(out, 34, static_cast<uint16_t>(ins));
    put16(out, 36, static_cast<uint16_t>(pats));
    put16(out, 38, 0);
    put16(out, 40, 0x1320);
    put16(out, 42, 2);  // sample data stored unsigned
    std::memcpy(&out[44], "SCRM", 4);
    put8(out, 48, m.global_volume);
    put8(out, 49, m.initial_speed);
    put8(out, 50, m.initial_tempo);
    // The top bit selects stereo; the clamp to 127 keeps the volume out of it.
    put8(out, 51, static_cast<uint8_t>(0x80 | std::clamp<int>(m.master_volume, 16, 127)));
    put8(out, 52, 0);
    put8(out, 53, 252);  // a panning table follows the pointers
    for (int c = 0; c < 32; ++c) {
        uint8_t setting = 255;
        // Settings 0-7 are left channels and 8-15 right ones: channel 5 becomes 2 if panned left,
        // 10 if right. 255 marks a channel as unused.
        if (c < m.channels) setting = static_cast<uint8_t>(m.pan[c] < 8 ? c / 2 : 8 + c / 2);
        put8(out, 64 + c, setting);
    }
    for (size_t i = 0; i < orders.size(); ++i) put8(out, 96 + i, orders[i]);
    const size_t ins_ptrs = 96 + orders.size();
    const size_t pat_ptrs = ins_ptrs + 2 * ins;
    const size_t pan_table = pat_ptrs + 2 * pats;
    // Bit 20h says the entry holds a pan position, which sits in the low four bits.
    for (int c = 0; c < 32; ++c)
        put8(out, pan_table + c, c < m.channels ? static_cast<uint8_t>(0x20 | (m.pan[c] & 15)) : 0);

    // Sample headers, then patterns, then sample data.
    std::vector<size_t> header_at(ins);
    for (size_t i = 0; i < ins; ++i) {
        const uint32_t para = align16(out);
        put16(out, ins_ptrs + 2 * i, static_cast<uint16_t>(para));
        // Kept as an offset, not a pointer, since later growth may move the vector. The header is
        // filled in only when the data's place is known.
        header_at[i] = out.size();
        out.resize(out.size() + 80, 0);
    }
    for (size_t p = 0; p < pats; ++p) {
        const uint32_t para = align16(out);
        // Pattern pointers have 16 bits, so every pattern must start within the first megabyte.
        if (para > 0xFFFF) throw std::invalid_argument("module too big");
        put16(out, pat_ptrs + 2 * p, static_cast<uint16_t>(para));
        const std::vector<uint8_t> packed = pack_pattern(m.patterns[p], m.channels);
        out.insert(out.end(), packed.begin(), packed.end());
    }
    for (size_t i = 0; i < ins; ++i) {
        const Sample& s = m.samples[i];
        const uint32_t para = align16(out);
        // Sample pointers have 24 bits of paragraphs: sample data may lie anywhere in the
        // first 256 MB.
        if (para > 0xFFFFFF) throw std::invalid_argument("module too big");
        const size_t h = header_at[i];
        put8(out, h + 0, 1);
        put_text(out, h + 1, s.name.substr(0, 8), 13);
        // The high byte comes first, then the low word: paragraph 012345h is stored as 01 45 23.
        put8(out, h + 13, static_cast<uint8_t>(para >> 16));
        put16(out, h + 14, static_cast<uint16_t>(para & 0xFFFF));
        // Length and loop points count samples, not bytes, though each sample takes two bytes.
        put32(out, h + 16, static_cast<uint32_t>(s.data.size()));
        put32(out, h + 20, s.loop ? s.loop_start : 0);
        put32(out, h + 24, s.loop ? s.loop_end : 0);
        put8(out, h + 28, std::min<uint8_t>(s.volume, 64));
        put8(out, h + 30, 0);
        // Bit 0 turns the loop on; 4 marks 16-bit data.
        put8(out, h + 31, static_cast<uint8_t>((s.loop ? 1 : 0) | 4));
        put32(out, h + 32, s.c2spd);
        put_text(out, h + 48, s.name, 28);
        std::memcpy(&out[h + 76], "SCRS", 4);
        for (int16_t v : s.data) {
            // Flipping the top bit turns signed into unsigned: -32768 becomes 0, 0 becomes 8000h
            // and 32767 becomes FFFFh.
            const auto u = static_cast<uint16_t>(static_cast<uint16_t>(v) ^ 0x8000u);
            out.push_back(static_cast<uint8_t>(u & 0xFF));
            out.push_back(static_cast<uint8_t>(u >> 8));
        }
    }
    return out;
}

}  // namespace zoxmod
