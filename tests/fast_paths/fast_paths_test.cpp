// Block writes, scan-out, the frame hash, the fire pass, the texture spans and the depth sort
// give exactly what the plain, one-step-at-a-time versions of them give.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstring>
#include <random>
#include <vector>

#include "display/modex_0.h"
#include "platform/frame_hasher.h"
#include "platform/machine.h"
#include "platform/textmode.h"
#include "platform/vga.h"
#include "render/tex_inc.h"
#include "render/transform.h"
#include "scenes/fire_zox.h"

using zox::Frame;
using zox::FrameHasher;
using zox::TextConsole;
using zox::Vga;

namespace {

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// All four planes, in plane order.
std::vector<uint8_t> memory_of(const Vga& vga) {
    std::vector<uint8_t> all;
    for (int p = 0; p < 4; ++p) all.insert(all.end(), vga.plane(p), vga.plane(p) + 65536);
    return all;
}

void set_unchained(Vga& vga, uint8_t map_mask) {
    vga.port_write(0x3C4, 4);
    vga.port_write(0x3C5, 0x06);
    vga.port_write(0x3C4, 2);
    vga.port_write(0x3C5, map_mask);
}

}  // namespace

TEST(BlockWrites, PutEveryByteWhereSingleWritesPutIt) {
    struct Case { bool chained; uint8_t mask; uint16_t offset; uint32_t count; } cases[] = {
        {true, 0x0F, 0, 64000},      // a whole mode 13h frame
        {true, 0x0F, 3, 17},         // starting and ending inside a group of four
        {true, 0x0F, 65530, 20},     // across the 64 KB wrap
        {true, 0x0F, 100, 70000},    // longer than the window: later bytes land on earlier ones
        {false, 0x0F, 0, 16000},     // unchained, all planes
        {false, 0x05, 65531, 11},    // unchained, two planes, across the wrap
        {false, 0x00, 40, 300},      // unchained, no plane enabled
        {false, 0x0A, 7, 140000},    // unchained, more than twice round
    };
    const std::vector<uint8_t> source = noise(140000, 1);
    TextConsole text;
    for (const auto& c : cases) {
        for (bool fill : {false, true}) {
            Vga one, block;
            one.set_bios_mode(0x13, text);
            block.set_bios_mode(0x13, text);
            // Something in every plane first, so that bytes a write must leave alone show.
            const std::vector<uint8_t> before = noise(65536, 2);
            set_unchained(one, 0x0F);
            set_unchained(block, 0x0F);
            for (uint32_t a = 0; a < 65536; ++a) {
                one.write(static_cast<uint16_t>(a), before[a]);
                block.write(static_cast<uint16_t>(a), before[a]);
            }
            if (c.chained) {
                one.set_bios_mode(0x13, text);  // clears 64,000 bytes only
                block.set_bios_mode(0x13, text);
            } else {
                set_unchained(one, c.mask);
                set_unchained(block, c.mask);
            }
            for (uint32_t i = 0; i < c.count; ++i)
                one.write(static_cast<uint16_t>(c.offset + i), fill ? uint8_t{0x5C} : source[i]);
            if (fill)
                block.fill_block(c.offset, 0x5C, c.count);
            else
                block.write_block(c.offset, source.data(), c.count);
            EXPECT_TRUE(memory_of(one) == memory_of(block))
                << (fill ? "fill" : "copy") << " chained " << c.chained << " mask " << int(c.mask) << " offset "
                << c.offset << " count " << c.count;
        }
    }
}

TEST(ScanOut, EveryLayoutShowsTheBytesTheCrtcAddresses) {
    // mode, start address, line length register, pel mask
    struct Case { const char* what; bool chained; uint8_t underline, mode_control; uint16_t start; uint8_t offset_reg, pel_mask; } cases[] = {
        {"13h from 0", true, 0x40, 0xA3, 0, 0x28, 0xFF},
        {"13h near the top, wrapping", true, 0x40, 0xA3, 16000, 0x28, 0xFF},
        {"13h ending at the top", true, 0x40, 0xA3, 384, 0x28, 0xFF},
        {"13h one fetch past it", true, 0x40, 0xA3, 385, 0x28, 0xFF},
        {"13h through a pel mask", true, 0x40, 0xA3, 0, 0x28, 0x3F},
        {"13h with wider lines", true, 0x40, 0xA3, 0, 0x30, 0xFF},
        {"unchained byte mode", false, 0x00, 0xE3, 16000, 0x28, 0xFF},
        {"unchained near the top", false, 0x00, 0xE3, 65000, 0x28, 0xFF},
        {"word mode", false, 0x00, 0xA3, 1234, 0x28, 0xF0},
    };
    TextConsole text;
    const std::vector<uint8_t> content = noise(4 * 65536, 3);
    for (const auto& c : cases) {
        Vga vga;
        vga.set_bios_mode(0x13, text);
        set_unchained(vga, 0);
        for (int p = 0; p < 4; ++p) {
            set_unchained(vga, static_cast<uint8_t>(1 << p));
            for (uint32_t a = 0; a < 65536; ++a) vga.write(static_cast<uint16_t>(a), content[p * 65536 + a]);
        }
        if (c.chained) {
            vga.port_write(0x3C4, 4);
            vga.port_write(0x3C5, 0x0E);
        }
        const std::pair<uint8_t, uint8_t> crtc[] = {{0x14, c.underline}, {0x17, c.mode_control}, {0x13, c.offset_reg},
                                                    {0x0C, static_cast<uint8_t>(c.start >> 8)},
                                                    {0x0D, static_cast<uint8_t>(c.start)}};
        for (const auto& [index, value] : crtc) {
            vga.port_write(0x3D4, index);
            vga.port_write(0x3D5, value);
        }
        vga.port_write(0x3C6, c.pel_mask);
        const Frame f = vga.scan_out(text, 1, 0);
        ASSERT_EQ(f.width, 320) << c.what;
        ASSERT_EQ(f.height, 200) << c.what;
        // Each character clock fetches one address of all four planes: four pixels.
        const int shift = (c.underline & 0x40) ? 2 : ((c.mode_control & 0x40) ? 0 : 1);
        int wrong = 0;
        for (uint32_t y = 0; y < 200; ++y)
            for (uint32_t x = 0; x < 320; ++x) {
                const uint32_t unit = c.start + y * c.offset_reg * 2u + x / 4;
                const uint16_t address = static_cast<uint16_t>(unit << shift);
                const uint8_t want = content[(x % 4) * 65536 + address] & c.pel_mask;
                wrong += f.pixels[y * 320 + x] != want;
            }
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

namespace {

// The hash the capture's log has always carried: XXH3 over the size, then the RGB rows.
uint64_t reference_hash(const Frame& f) {
    XXH3_state_t* state = XXH3_createState();
    XXH3_64bits_reset(state);
    const uint32_t size[2] = {static_cast<uint32_t>(f.width), static_cast<uint32_t>(f.height)};
    XXH3_64bits_update(state, size, sizeof size);
    std::vector<uint8_t> row(static_cast<size_t>(f.width) * 3);
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x)
            std::memcpy(&row[x * 3], f.palette + f.pixels[static_cast<size_t>(y) * f.width + x] * 3, 3);
        XXH3_64bits_update(state, row.data(), row.size());
    }
    const uint64_t h = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return h;
}

}  // namespace

TEST(FrameHash, FollowsEveryChangeOfPictureColoursAndSizeAsDoesTheRgbPicture) {
    // One picture changed step by step, hashed after each step, as a listener sees frames.
    std::vector<uint8_t> pixels = noise(720 * 400, 4), palette = noise(768, 5);
    int width = 320, height = 200;
    struct Step { const char* what; void (*change)(std::vector<uint8_t>& px, std::vector<uint8_t>& pal, int& w, int& h); } steps[] = {
        {"first", [](auto&, auto&, int&, int&) {}},
        {"repeated", [](auto&, auto&, int&, int&) {}},
        {"one pixel", [](auto& px, auto&, int&, int&) { px[31999] ^= 0x40; }},
        {"the last pixel", [](auto& px, auto&, int&, int&) { px[63999] ^= 1; }},
        {"a colour not on screen changes", [](auto& px, auto& pal, int&, int&) {
             for (size_t i = 0; i < 64000; ++i) px[i] &= 0x7F;
             pal[200 * 3] ^= 0xFF;
         }},
        {"a colour on screen changes", [](auto&, auto& pal, int&, int&) { pal[5 * 3 + 2] ^= 0x11; }},
        {"the colour comes back", [](auto&, auto& pal, int&, int&) { pal[5 * 3 + 2] ^= 0x11; }},
        {"a band of rows", [](auto& px, auto&, int&, int&) { std::memset(&px[320 * 90], 3, 320 * 20); }},
        {"the text screen's size", [](auto&, auto&, int& w, int& h) { w = 720; h = 400; }},
        {"an odd size", [](auto& px, auto&, int& w, int& h) { w = 13; h = 7; px[90] ^= 2; }},
        {"the odd size's last pixel", [](auto& px, auto&, int&, int&) { px[90] ^= 9; }},
        {"back to 320x200", [](auto&, auto&, int& w, int& h) { w = 320; h = 200; }},
    };
    FrameHasher hasher;
    std::vector<uint64_t> seen;
    for (const auto& s : steps) {
        s.change(pixels, palette, width, height);
        Frame f;
        f.width = width;
        f.height = height;
        f.pixels = pixels.data();
        f.palette = palette.data();
        const uint64_t h = hasher.hash(f);
        EXPECT_EQ(h, reference_hash(f)) << s.what;
        EXPECT_EQ(f.hash(), h) << s.what;
        std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
        f.to_rgb(rgb.data());
        int wrong = 0;
        for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
            wrong += std::memcmp(&rgb[i * 3], &palette[pixels[i] * 3], 3) != 0;
        EXPECT_EQ(wrong, 0) << s.what;
        seen.push_back(h);
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_NE(seen[4], seen[5]);
    EXPECT_EQ(seen[4], seen[6]);
}

namespace {

// The fire pass as one walk from the first byte to the last.
void plain_fire_pass(uint8_t* p) {
    uint8_t left = 0;
    for (uint32_t i = 0; i < 55000; ++i) {
        unsigned v = (left + p[i + 318] + p[i + 640] + p[i + 321]) >> 2;
        if (v != 0) --v;
        left = static_cast<uint8_t>(v);
        p[i] = left;
    }
}

void expect_fire_pass_as_one_walk(const std::vector<uint8_t>& page, const std::string& what) {
    std::vector<uint8_t> want = page;
    plain_fire_pass(want.data());
    std::memcpy(spare_page0, page.data(), spare_page_memory);
    fire_zox::fire_fade();
    size_t first_wrong = spare_page_memory;
    for (size_t i = 0; i < spare_page_memory && first_wrong == spare_page_memory; ++i)
        if (spare_page0[i] != want[i]) first_wrong = i;
    EXPECT_EQ(first_wrong, spare_page_memory) << what;
}

}  // namespace

TEST(FirePass, IsOneWalkFromTheFirstByteToTheLast) {
    expect_fire_pass_as_one_walk(noise(spare_page_memory, 6), "noise");
    std::vector<uint8_t> dim = noise(spare_page_memory, 7);
    for (auto& b : dim) b &= 3;
    expect_fire_pass_as_one_walk(dim, "dim noise");
    expect_fire_pass_as_one_walk(std::vector<uint8_t>(spare_page_memory, 255), "white");
    expect_fire_pass_as_one_walk(std::vector<uint8_t>(spare_page_memory, 0), "black");
}

TEST(FirePass, RemembersALongPastWhereverThePassIsCut) {
    // A flare, then a long stretch where the three bytes ahead always add up to 7: there
    // the walk stays at 1 after the flare and at 0 without it, so the bytes before such a
    // stretch decide all of it. The stretches are moved along the page in steps, so that
    // every offset lies near the end of one in some page.
    for (uint32_t shift = 0; shift < 700; shift += 10) {
        std::vector<uint8_t> page(spare_page_memory, 0);
        for (uint32_t b = shift; b < 55000; b += 700) {
            // Walk offsets b - 60 .. b - 41 see the flare two rows down; b - 40 .. b see 3 + 3 + 1.
            std::memset(&page[b + 580], 255, 20);
            std::memset(&page[b + 278], 3, 44);
            std::memset(&page[b + 600], 1, 41);
        }
        expect_fire_pass_as_one_walk(page, "stretches from " + std::to_string(shift));
    }
}

namespace {

// A span of the texture filler one pixel at a time: u and v from the row's ends with 7
// fraction bits, stepped by their 16-bit slopes over the whole span, cut at column 320.
void plain_span(int type, uint16_t x1, uint16_t x2, uint16_t yy, uint16_t off) {
    if (yy > 199 || x2 <= x1 || x1 >= 320) return;
    const uint8_t* t = tex[yy];
    const int n = x2 - x1;
    const uint16_t du = static_cast<uint16_t>(static_cast<int16_t>((t[2] - t[0]) * 128) / n);
    const uint16_t dv = static_cast<uint16_t>(static_cast<int16_t>((t[3] - t[1]) * 128) / n);
    uint16_t u = static_cast<uint16_t>(t[0] * 128), v = static_cast<uint16_t>(t[1] * 128);
    for (int x = x1; x < x2 && x < 320; ++x) {
        uint8_t& d = spare_page0[320 * yy + x];
        if (type == 0) d = spare_page1[static_cast<uint16_t>((v & 0xFF80) + (u >> 7) + off)];
        if (type == 1) {
            const uint8_t texel = spare_page1[static_cast<uint16_t>((static_cast<uint16_t>(v + off) & 0xFF80) + (u >> 7))];
            if (texel != 0) d = texel;
        }
        if (type == 2) d = static_cast<uint8_t>(d + spare_page1[static_cast<uint16_t>((v & 0xFF80) + (u >> 7))]);
        u = static_cast<uint16_t>(u + du);
        v = static_cast<uint16_t>(v + dv);
    }
}

}  // namespace

TEST(Spans, PaintWhatAPixelAtATimeWalkPaints) {
    // Spans of every length (short ones, multiples of eight and not, ones cut at the row's
    // end), every slope, offsets that wrap, over a texture with many transparent texels.
    std::mt19937 rng(8);
    std::vector<uint8_t> texture = noise(spare_page_memory, 9);
    for (auto& b : texture) b = (b & 3) == 0 ? 0 : b;
    std::memcpy(spare_page1, texture.data(), spare_page_memory);
    const std::vector<uint8_t> page = noise(spare_page_memory, 10);
    for (int c = 0; c < 600; ++c) {
        const int type = c % 3;
        const uint16_t yy = static_cast<uint16_t>(rng() % 200);
        const uint16_t x1 = static_cast<uint16_t>(rng() % 330);
        const uint16_t x2 = static_cast<uint16_t>(x1 + (c < 60 ? c % 20 : rng() % 340));
        const uint16_t off = static_cast<uint16_t>(rng());
        for (int k = 0; k < 4; ++k) tex[yy][k] = static_cast<uint8_t>(rng());
        std::memcpy(spare_page0, page.data(), spare_page_memory);
        plain_span(type, x1, x2, yy, off);
        const std::vector<uint8_t> want(spare_page0, spare_page0 + spare_page_memory);
        std::memcpy(spare_page0, page.data(), spare_page_memory);
        if (type == 0) tex_hline(x1, x2, yy, off);
        if (type == 1) tex_hline_blp(x1, x2, yy, off);
        if (type == 2) tex3_hline(x1, x2, yy);
        ASSERT_EQ(std::memcmp(spare_page0, want.data(), spare_page_memory), 0)
            << "type " << type << " span " << x1 << ".." << x2 << " row " << yy << " offset " << off;
    }
}

namespace {

// The depth sort as its passes: each takes the first largest key above -32000 and marks it.
void plain_depth_sort(int16_t* keys, int16_t* order, int faces) {
    if (faces > 100) faces = 100;
    for (int temp = 0; temp < faces; temp++) {
        int16_t max_z = -32000, max_f = 0;
        for (int16_t fac = 0; fac < faces; fac++)
            if (keys[fac] > max_z) {
                max_z = keys[fac];
                max_f = fac;
            }
        keys[max_f] = -32000;
        order[temp] = max_f;
    }
}

}  // namespace

TEST(DepthSort, OrdersAndMarksAsItsPassesDo) {
    // Face counts in and beyond the tables, keys with many ties, and keys at and below the
    // mark (-32000), which no pass takes.
    std::mt19937 rng(11);
    const int counts[] = {1, 2, 3, 6, 50, 99, 100, 101, 30000, 0, -4};
    for (int round = 0; round < 40; ++round)
        for (int faces : counts) {
            int16_t keys[100], order[100];
            for (auto& k : keys) {
                const uint32_t r = rng();
                k = r % 7 == 0 ? static_cast<int16_t>(-32000 - static_cast<int>(r % 3) * 384)
                               : static_cast<int16_t>(static_cast<int>(r % (round % 2 ? 9 : 600)) - 300);
            }
            for (int i = 0; i < 100; ++i) order[i] = static_cast<int16_t>(1000 + i);
            std::memcpy(z_face, keys, sizeof keys);
            std::memcpy(d_sort, order, sizeof order);
            plain_depth_sort(keys, order, faces);
            depth_sort(static_cast<int16_t>(faces));
            ASSERT_EQ(std::memcmp(d_sort, order, sizeof order), 0) << faces << " faces, round " << round;
            ASSERT_EQ(std::memcmp(z_face, keys, sizeof keys), 0) << faces << " faces, round " << round;
        }
}
