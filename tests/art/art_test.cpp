// The generated art: every picture decodes to its size and keeps to the colours its scene
// can show, the logo is the packed picture the intro expects, and the generators write the
// same bytes on every run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tools/art/art.h"
#include "tools/common/scene_files.h"
#include "tools/zoxpic/zoxpic.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, not an error, so callers must check for
// emptiness.
std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// An independent reading of the picture file: window words, run-length data to the end of
// row ymax, the separator and a 768-byte palette that must end the file.
struct Decoded {
    // Set as the last step of a full decode. When it is false, `error` holds the reason and the
    // other fields may be partly filled.
    bool ok = false;
    std::string error;
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    std::vector<uint8_t> pal6;  // the 6-bit values the loader keeps
};

// Stops at the first broken rule and names it in `error`. Each read is preceded by a size check,
// so a truncated file yields a message.
Decoded decode_file(const std::vector<uint8_t>& f) {
    Decoded d;
    if (f.size() < 8) {
        d.error = "short header";
        return d;
    }
    // Words are stored low byte first: 3F 01 reads as 0x013F = 319.
    const auto word = [&f](size_t i) { return f[i] | (f[i + 1] << 8); };
    const int xmin = word(0), ymin = word(2), xmax = word(4), ymax = word(6);
    if (xmin != 0 || ymin != 0) {
        d.error = "window does not start at 0, 0";
        return d;
    }
    // The maxima are inclusive, so an xmax of 319 means 320 columns.
    d.w = xmax + 1;
    d.h = ymax + 1;
    const size_t total = size_t(d.w) * size_t(d.h);
    d.px.assign(total, 0);
    size_t i = 8, n = 0;
    while (n < total) {
        if (i >= f.size()) {
            d.error = "data ends inside the picture";
            return d;
        }
        const uint8_t b = f[i++];
        // Bytes up to and including 0xC0 are pixels themselves. Above that the byte is a run: C5
        // 07 gives five pixels of colour 7, and a colour over 0xC0 needs a run of its own, at
        // least C1 and the value.
        if (b <= 0xC0) {
            d.px[n++] = b;
            continue;
        }
        if (i >= f.size()) {
            d.error = "run without a value";
            return d;
        }
        const uint8_t v = f[i++];
        const int count = b - 0xC0;
        // Runs may cross from one row into the next here, but not past the last pixel.
        if (n + size_t(count) > total) {
            d.error = "run passes the end of the picture";
            return d;
        }
        for (int k = 0; k < count; ++k) d.px[n++] = v;
    }
    // `i` now stands on the separator. Requiring the exact length rejects trailing bytes and also
    // keeps the separator and palette reads below within the file.
    if (f.size() != i + 1 + 768) {
        d.error = "palette trailer is not separator + 768 bytes at the end";
        return d;
    }
    if (f[i] != 0x0C) {
        d.error = "separator is not 0Ch";
        return d;
    }
    // Drops the low two bits of each component, taking 0..255 to 0..63: 255 becomes 63.
    for (size_t k = 0; k < 768; ++k) d.pal6.push_back(static_cast<uint8_t>(f[i + 1 + k] >> 2));
    d.ok = true;
    return d;
}

// The in-memory format of the logo: xmax, ymax, then the stream up to the end of row ymax.
struct Unpacked {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    size_t end = 0;  // read index after the last packet
};

// Expects at least the four header bytes and complete packets, as pack_logo is meant to deliver. A
// last run that is too long is kept whole, so that px.size() exceeds w * h and the test can see
// it.
Unpacked unpack_stream(const std::vector<uint8_t>& p) {
    Unpacked u;
    u.w = (p[0] | (p[1] << 8)) + 1;
    u.h = (p[2] | (p[3] << 8)) + 1;
    const size_t total = size_t(u.w) * size_t(u.h);
    size_t i = 4;
    while (u.px.size() < total && i < p.size()) {
        const uint8_t b = p[i++];
        if (b <= 0xC0) {
            u.px.push_back(b);
        } else {
            const uint8_t v = p[i++];
            for (int k = 0; k < b - 0xC0; ++k) u.px.push_back(v);
        }
    }
    u.end = i;
    return u;
}

// Weighted sum of red, green and blue with weights adding up to 1, so the result stays on the
// palette's own scale: 0 for black, 63 for full white.
double brightness(const std::vector<uint8_t>& pal6, int i) {
    return 0.30 * pal6[size_t(3 * i)] + 0.59 * pal6[size_t(3 * i + 1)] + 0.11 * pal6[size_t(3 * i + 2)];
}

struct Generated {
    std::vector<art::Named> pictures;
    std::map<std::string, std::vector<uint8_t>> files;
    art::Logo logo;
};

// The static is filled on the first call and shared afterwards, so the tests in one process paint
// the pictures once. Files are keyed by picture name without an extension.
const Generated& generated() {
    static const Generated g = [] {
        Generated out;
        const art::Fonts fonts(ZOX_ART_FONTS);
        out.pictures = art::all_pictures(fonts);
        for (const auto& p : out.pictures) out.files[p.name] = zoxfile::encode_file(art::to_picture(p.image, p.palette));
        out.logo = art::make_logo(fonts);
        return out;
    }();
    return g;
}

// The process number separates test programs running side by side, the tag separates folders
// within one. Leftovers under the same name are removed first; the caller deletes the folder when
// done.
fs::path scratch_dir(const std::string& tag) {
    const fs::path d = fs::temp_directory_path() / ("zox-art-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// Returns the raw status of std::system, so callers just compare it with 0. The callers wrap paths
// in single quotes for the shell, which a path containing such a quote would break.
int run(const std::string& cmd) { return std::system(cmd.c_str()); }

// ---- the picture files --------------------------------------------------------------------

struct Expect {
    const char* name;
    int w, h;
    std::function<bool(int)> allowed;  // may a pixel have this colour?
    const char* rule;
};

// Both ends are included.
bool in(int v, int a, int b) { return v >= a && v <= b; }

// Sizes and colours must agree with the scenes: shield_3d, for one, loads MULBA002 as 128 x 256
// and gives it entries 0 to 32. A change to a scene's load_pcx call or palette range needs a
// matching change here.
const Expect expectations[] = {
    {"MULBA000", 128, 384, [](int) { return true; }, "any colour"},
    {"MULBA001", 320, 200, [](int v) { return v == 0 || in(v, 33, 126) || v >= 129; },
     "0, 33..126 or 129..255: 1..32 would show the shield's colours, 127 and 128 the plasma's fixed one"},
    {"MULBA002", 128, 256, [](int v) { return v <= 32; }, "0..32"},
    {"MULBA003", 320, 200, [](int) { return true; }, "any colour"},
    {"MULBA004", 128, 128, [](int v) { return v <= 32; }, "0..32"},
    {"MULBA005", 320, 200, [](int v) { return !in(v, 141, 240); }, "anything but the shading ramp 141..240"},
    {"MULBA006", 320, 200, [](int) { return true; }, "any colour"},
    {"MULBA007", 320, 200, [](int) { return true; }, "any colour"},
    {"MULBA008", 320, 200, [](int) { return true; }, "any colour"},
};

TEST(ArtPictures, EachFileDecodesToItsSizeWithinItsColours) {
    const auto& g = generated();
    // Equal counts, together with the lookup of each name below, also rule out an extra picture
    // that no row describes.
    ASSERT_EQ(g.files.size(), std::size(expectations));
    for (const auto& e : expectations) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(g.files.count(e.name));
        const Decoded d = decode_file(g.files.at(e.name));
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.w, e.w);
        EXPECT_EQ(d.h, e.h);
        // No pixel can be -1, so it marks that no forbidden colour was found; otherwise the first
        // one is reported.
        int bad = -1;
        for (uint8_t v : d.px)
            if (!e.allowed(v)) {
                bad = v;
                break;
            }
        EXPECT_EQ(bad, -1) << "colour " << bad << " used; allowed: " << e.rule;
        // The palette that the loader keeps is the one painted with.
        for (const auto& p : g.pictures) {
            if (p.name == e.name) {
                EXPECT_TRUE(std::equal(d.pal6.begin(), d.pal6.end(), p.palette.v.begin())) << "palette does not read back";
            }
        }
    }
}

TEST(ArtPictures, TransparentTexturesHaveHolesAndSolidParts) {
    const auto& g = generated();
    // The shield's two faces (rows 0..127 and 128..255) and the web each need both.
    const struct {
        const char* name;
        int first_row, rows;
    } parts[] = {{"MULBA002", 0, 128}, {"MULBA002", 128, 128}, {"MULBA004", 0, 128}};
    for (const auto& part : parts) {
        SCOPED_TRACE(std::string(part.name) + " from row " + std::to_string(part.first_row));
        const Decoded d = decode_file(g.files.at(part.name));
        ASSERT_TRUE(d.ok) << d.error;
        // Rows are 128 pixels wide, so the second shield face begins at pixel 128 * 128 = 16,384.
        const auto b = d.px.begin() + part.first_row * 128, e = b + part.rows * 128;
        const auto holes = std::count(b, e, uint8_t{0});
        // Colour 0 must cover more than a tenth and less than nine tenths of the part: for 128
        // rows, over 1,638 and under 14,745 of 16,384 pixels.
        EXPECT_GT(holes, 128 * part.rows / 10);
        EXPECT_LT(holes, 128 * part.rows * 9 / 10);
    }
}

TEST(ArtPictures, ShieldBackdropHasEachPartItsScenesLight) {
    // Lit from the start (33..55), faded in and later plasma-lit (56..126), and fixed
    // through both scenes (129..255): each part must be there to be seen.
    const Decoded d = decode_file(generated().files.at("MULBA001"));
    ASSERT_TRUE(d.ok) << d.error;
    const auto count = [&d](int a, int b) {
        return std::count_if(d.px.begin(), d.px.end(), [=](uint8_t v) { return in(v, a, b); });
    };
    // The minimums are out of 64,000 pixels and only show that each part is really present.
    EXPECT_GT(count(33, 55), 1000);
    EXPECT_GT(count(56, 126), 5000);
    EXPECT_GT(count(129, 255), 5000);
}

TEST(ArtPictures, TorusRampBrightensSmoothlyFromFarToNear) {
    const Decoded d = decode_file(generated().files.at("MULBA005"));
    ASSERT_TRUE(d.ok) << d.error;
    // Stops at 239 because each step compares an entry with the next, the last pair being 239 and
    // 240.
    for (int i = 141; i < 240; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(brightness(d.pal6, i), brightness(d.pal6, i + 1));
        // Brightness alone could hide a jump in hue, so each component may also move by no more
        // than 3 of 63 between neighbours.
        for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(d.pal6[size_t(3 * i + 3 + c)] - d.pal6[size_t(3 * i + c)]), 3);
    }
    EXPECT_LT(brightness(d.pal6, 141), 6);
    EXPECT_GT(brightness(d.pal6, 240), 55);
}

TEST(ArtPictures, ScrollerPicturesShareOnePaletteAndJoinWithoutASeam) {
    const auto& g = generated();
    const Decoded a = decode_file(g.files.at("MULBA007"));
    const Decoded b = decode_file(g.files.at("MULBA008"));
    ASSERT_TRUE(a.ok && b.ok);
    // end_scroll sets the palette of MULBA007 alone and shows both pictures with it, so any
    // difference would put MULBA008 in wrong colours.
    EXPECT_EQ(a.pal6, b.pal6);
    // The roll rises out of black and sinks back into it: the outer rows are dark.
    for (int x = 0; x < 320; ++x) {
        EXPECT_LT(brightness(a.pal6, a.px[size_t(x)]), 12) << "top row, column " << x;
        EXPECT_LT(brightness(a.pal6, b.px[size_t(199 * 320 + x)]), 12) << "bottom row, column " << x;
    }
}

TEST(ArtPictures, EveryFilePassesThePictureToolsCheckForItsScene) {
    const auto& g = generated();
    for (const auto& f : zoxfile::scene_files()) {
        // Cuts the name down to the eight characters used as keys in `files`.
        const std::string name = std::string(f.name).substr(0, 8);
        SCOPED_TRACE(name);
        ASSERT_TRUE(g.files.count(name));
        // Some scenes show a picture in another file's colours; the check then gets that file as
        // well, otherwise a null pointer.
        const std::vector<uint8_t>* source =
            f.palette_from != nullptr ? &g.files.at(std::string(f.palette_from).substr(0, 8)) : nullptr;
        const zoxpic::CheckResult r = zoxpic::check(g.files.at(name), f, source);
        // Reports every complaint, where an assertion would stop at the first.
        for (const auto& w : r.wrong) ADD_FAILURE() << w;
    }
}

TEST(ArtPictures, ScrollerStarsKeepAwayFromTheLettering) {
    // In the roll (both pictures, one above the other), a star is a lit dot with no lit
    // neighbour; lettering is every other lit pixel. No star may sit within four pixels of
    // lettering, where it reads as a stray full stop between letters.
    const auto& g = generated();
    const Decoded a = decode_file(g.files.at("MULBA007"));
    const Decoded b = decode_file(g.files.at("MULBA008"));
    ASSERT_TRUE(a.ok && b.ok);
    // Appending the rows of the second picture makes one image of 400 rows, so stars and letters
    // are also compared across the join.
    std::vector<uint8_t> roll = a.px;
    roll.insert(roll.end(), b.px.begin(), b.px.end());
    const int h = 400;
    const auto lit = [&](int x, int y) {
        // Places outside the roll count as unlit, which lets the neighbour searches run over the
        // edges without checks of their own.
        if (x < 0 || y < 0 || x >= 320 || y >= h) return false;
        return in(roll[size_t(y * 320 + x)], 64, 191);  // the silver and gold ramps
    };
    const auto alone = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if ((dx || dy) && lit(x + dx, y + dy)) return false;
        return true;
    };
    int stars = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 320; ++x) {
            if (!lit(x, y) || !alone(x, y)) continue;
            ++stars;
            // Searches a 9 x 9 square around the star. The star itself and other stars pass
            // because they are `alone`; a lit pixel with a lit neighbour fails.
            for (int dy = -4; dy <= 4; ++dy)
                for (int dx = -4; dx <= 4; ++dx)
                    ASSERT_FALSE(lit(x + dx, y + dy) && !alone(x + dx, y + dy))
                        << "a star at " << x << "," << y << " beside lettering at " << x + dx << "," << y + dy;
        }
    // Without a minimum, a roll with no stars at all would pass the loop above.
    EXPECT_GT(stars, 100);
}

// The pixels of colours lo..hi 4-connected to the largest such group inside the box
// x0..x1, y0..y1, as (x, y).
std::vector<std::pair<int, int>> largest_group(const Decoded& d, int lo, int hi, int x0, int y0, int x1, int y1) {
    std::vector<int> seen(d.px.size(), 0);
    std::vector<std::pair<int, int>> best;
    const auto ok = [&](int x, int y) {
        return x >= x0 && x <= x1 && y >= y0 && y <= y1 && in(d.px[size_t(y * d.w + x)], lo, hi) && !seen[size_t(y * d.w + x)];
    };
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            if (!ok(x, y)) continue;
            std::vector<std::pair<int, int>> group, todo{{x, y}};
            seen[size_t(y * d.w + x)] = 1;
            while (!todo.empty()) {
                const auto [px, py] = todo.back();
                todo.pop_back();
                group.emplace_back(px, py);
                for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}})
                    if (ok(px + dx, py + dy)) {
                        seen[size_t((py + dy) * d.w + px + dx)] = 1;
                        todo.emplace_back(px + dx, py + dy);
                    }
            }
            if (group.size() > best.size()) best = std::move(group);
        }
    return best;
}

// Width over height of a round thing, from its rows down to the last of its widest (the
// rest may be hidden, cut by slits or lost in a glow): a row's half width h at row y of an
// ellipse obeys h^2 = a^2 - (a/b)^2 (y - c)^2, so the least-squares fit of h^2 over 1, y,
// y^2 has -(a/b)^2 for its y^2 term.
double aspect_of(const std::vector<std::pair<int, int>>& pts) {
    std::map<int, std::pair<int, int>> rows;  // y -> leftmost, rightmost
    for (const auto& [x, y] : pts) {
        auto [it, fresh] = rows.try_emplace(y, x, x);
        if (!fresh) it->second = {std::min(it->second.first, x), std::max(it->second.second, x)};
    }
    int most = 0, widest = rows.begin()->first;
    for (const auto& [y, span] : rows) most = std::max(most, span.second - span.first);
    for (const auto& [y, span] : rows)
        if (span.second - span.first >= most - 2) widest = y;
    double s[5] = {0, 0, 0, 0, 0}, t[3] = {0, 0, 0};
    for (const auto& [y, span] : rows) {
        if (y > widest) break;
        const double h = (span.second - span.first + 1) / 2.0, yy = y - widest, h2 = h * h;
        s[0] += 1, s[1] += yy, s[2] += yy * yy, s[3] += yy * yy * yy, s[4] += yy * yy * yy * yy;
        t[0] += h2, t[1] += h2 * yy, t[2] += h2 * yy * yy;
    }
    const auto det = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double m[3][3] = {{s[0], s[1], s[2]}, {s[1], s[2], s[3]}, {s[2], s[3], s[4]}};
    const double c[3][3] = {{s[0], s[1], t[0]}, {s[1], s[2], t[1]}, {s[2], s[3], t[2]}};
    const double y2 = det(c) / det(m);
    return y2 < 0 ? std::sqrt(-y2) : 0;
}

TEST(ArtPictures, RoundThingsAreRoundOnTheFourByThreeScreen) {
    // A pixel of the 320 x 200 screen is 1.2 times taller than wide: drawn with square
    // pixels, a sun or a sphere comes out 1.0 here and looks like an egg on the screen.
    const struct {
        const char* what;
        const char* file;
        int lo, hi, x0, y0, x1, y1;
    } things[] = {
        {"the second picture's large gold sphere", "MULBA006", 192, 255, 0, 0, 160, 199},
        {"the second picture's small gold sphere", "MULBA006", 192, 255, 161, 100, 319, 199},
        {"the landscape's sun", "MULBA003", 223, 223, 180, 40, 280, 100},
        {"the shield backdrop's sun", "MULBA001", 224, 255, 0, 0, 319, 119},
    };
    for (const auto& t : things) {
        SCOPED_TRACE(t.what);
        const Decoded d = decode_file(generated().files.at(t.file));
        ASSERT_TRUE(d.ok) << d.error;
        const auto pts = largest_group(d, t.lo, t.hi, t.x0, t.y0, t.x1, t.y1);
        ASSERT_GT(pts.size(), 200u);
        const double aspect = aspect_of(pts);
        EXPECT_GT(aspect, 1.1);
        EXPECT_LT(aspect, 1.32);
    }
}

TEST(ArtPictures, ScrollerLetteringStaysOnTheScreen) {
    // The lettering is widened for the screen; a line too long for it would run off the
    // edges. Lettering (the silver and gold ramps, in groups larger than a star) keeps four
    // columns clear at each side.
    const auto& g = generated();
    for (const char* name : {"MULBA007", "MULBA008"}) {
        SCOPED_TRACE(name);
        const Decoded d = decode_file(g.files.at(name));
        ASSERT_TRUE(d.ok) << d.error;
        const auto lit = [&](int x, int y) { return x >= 0 && y >= 0 && x < 320 && y < d.h && in(d.px[size_t(y * 320 + x)], 64, 191); };
        // The lit pixels joined to (x, y), counted up to 6: a star is one or two.
        const auto group = [&](int x, int y) {
            std::vector<std::pair<int, int>> found{{x, y}};
            for (size_t i = 0; i < found.size() && found.size() < 6; ++i)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const std::pair<int, int> q{found[i].first + dx, found[i].second + dy};
                        if (lit(q.first, q.second) && std::find(found.begin(), found.end(), q) == found.end()) found.push_back(q);
                    }
            return found.size();
        };
        for (int y = 0; y < d.h; ++y)
            for (int x : {0, 1, 2, 3, 316, 317, 318, 319})
                if (lit(x, y)) {
                    EXPECT_LT(group(x, y), 6u) << "lettering at column " << x << ", row " << y;
                }
    }
}

// ---- the logo -----------------------------------------------------------------------------

TEST(ArtLogo, PaletteEntries239To255AreTheIntroTable) {
    const auto& pal = generated().logo.palette;
    const int table[17][3] = {{0, 63, 0},  {63, 63, 63}, {58, 58, 58}, {54, 54, 54}, {49, 49, 49}, {44, 44, 44},
                              {40, 40, 40}, {35, 35, 35}, {31, 31, 31}, {26, 26, 26}, {22, 22, 22}, {17, 17, 17},
                              {13, 13, 13}, {8, 8, 8},    {3, 3, 3},    {0, 0, 0},    {0, 63, 0}};
    // Row i of the table belongs to entry 239 + i, so the 17 rows end at 255.
    for (int i = 0; i < 17; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(pal.v[size_t(3 * (239 + i) + c)], table[i][c]) << "entry " << 239 + i;
}

TEST(ArtLogo, PackedStreamDecodesToExactly320By281AndEndsAtItsLastByte) {
    const auto& logo = generated().logo;
    const auto packed = art::pack_logo(logo.image);
    // The stream is read with a 16-bit index from a 64 KB block, so anything longer could not be
    // reached.
    ASSERT_LE(packed.size(), 65536u);
    const Unpacked u = unpack_stream(packed);
    EXPECT_EQ(u.w, 320);
    EXPECT_EQ(u.h, 281);
    ASSERT_EQ(u.px.size(), 320u * 281u) << "the last run must end exactly with row 280";
    // All pixels may be right and bytes still be left over; this demands that the last packet ends
    // the stream.
    EXPECT_EQ(u.end, packed.size());
    EXPECT_EQ(u.px, logo.image.px);
    for (uint8_t v : u.px) ASSERT_TRUE(v == 0 || in(v, 240, 253)) << "colour " << int(v);
}

TEST(ArtLogo, EveryCaptionHasLetteringInTheRowsTheZoomShows) {
    const auto& img = generated().logo.image;
    // Counts the pixels that are not colour 0 in rows y0 to y1, both included.
    const auto ink = [&img](int y0, int y1) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = 0; x < 320; ++x) n += img.at(x, y) != 0;
        return n;
    };
    // The rows each band shows: source rows 1..66 below its first row, within the band.
    const struct {
        int first, last;
    } shown[] = {{240, 278}, {67, 105}, {106, 170}, {171, 236}, {1, 66}};
    // Holds each caption to more than 800 lit pixels, so that one left blank or nearly so is
    // caught.
    for (const auto& s : shown) EXPECT_GT(ink(s.first, s.last), 800) << "rows " << s.first << ".." << s.last;
    // Rows no band shows stay black, and so do the first and last shown rows of every
    // band: lettering that reached them would be cut off, or show up in a neighbour.
    EXPECT_EQ(ink(0, 0), 0);
    // Together with row 0 and rows 279 to 280, this gap and the five bands account for all 281
    // rows of the logo.
    EXPECT_EQ(ink(237, 239), 0);
    EXPECT_EQ(ink(279, 280), 0);
    for (const auto& s : shown) {
        EXPECT_EQ(ink(s.first, s.first), 0) << "row " << s.first;
        EXPECT_EQ(ink(s.last, s.last), 0) << "row " << s.last;
    }
}

// ---- the generators -----------------------------------------------------------------------

TEST(ArtGenerators, MkartWritesTheSameBytesOnEveryRun) {
    const fs::path a = scratch_dir("a"), b = scratch_dir("b");
    const std::string fonts = std::string(" --fonts '") + ZOX_ART_FONTS + "'";
    ASSERT_EQ(run(std::string("'") + ZOX_MKART + "' '" + a.string() + "'" + fonts), 0);
    ASSERT_EQ(run(std::string("'") + ZOX_MKART + "' '" + b.string() + "'" + fonts), 0);
    for (const auto& e : expectations) {
        SCOPED_TRACE(e.name);
        const auto fa = read_file(a / (std::string(e.name) + ".ZOX"));
        const auto fb = read_file(b / (std::string(e.name) + ".ZOX"));
        // Two missing files would both read as empty and compare equal, so emptiness is ruled out
        // first.
        ASSERT_FALSE(fa.empty());
        EXPECT_EQ(fa, fb);
        // Ties the command-line tool to the library: both must encode the same picture to the same
        // bytes.
        EXPECT_EQ(fa, generated().files.at(e.name)) << "the program and the library disagree";
    }
    fs::remove_all(a);
    fs::remove_all(b);
}

// Pulls the numbers of the array `name` out of the generated source.
std::vector<uint8_t> array_in_source(const std::string& src, const std::string& name) {
    std::vector<uint8_t> out;
    // The bracket belongs to the search, so looking for `pcx` passes over `pcx_size`. A name that
    // is not found gives an empty result, which then fails the comparison in the test.
    const size_t start = src.find(name + "[");
    if (start == std::string::npos) return out;
    // Starting behind the brace keeps the array's size in square brackets out of the values.
    size_t i = src.find('{', start) + 1;
    const size_t end = src.find('}', i);
    while (i < end) {
        if (std::isdigit(static_cast<unsigned char>(src[i]))) {
            size_t used = 0;
            // stoul reports how many characters it took, and `i` moves on by that number. Values
            // must be written in decimal: 0x1F would come out as 0 and then 1.
            out.push_back(static_cast<uint8_t>(std::stoul(src.substr(i), &used)));
            i += used;
        } else {
            ++i;
        }
    }
    return out;
}

TEST(ArtGenerators, MklogoWritesTheSameSourceOnEveryRunHoldingThePackedLogo) {
    const fs::path d = scratch_dir("logo");
    const std::string fonts = std::string(" --fonts '") + ZOX_ART_FONTS + "'";
    ASSERT_EQ(run(std::string("'") + ZOX_MKLOGO + "' '" + (d / "a.cpp").string() + "'" + fonts), 0);
    ASSERT_EQ(run(std::string("'") + ZOX_MKLOGO + "' '" + (d / "b.cpp").string() + "'" + fonts), 0);
    const auto a = read_file(d / "a.cpp"), b = read_file(d / "b.cpp");
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    const std::string src(a.begin(), a.end());
    const auto packed = art::pack_logo(generated().logo.image);
    EXPECT_EQ(array_in_source(src, "pcx"), packed);
    // The size constant is written separately from the array, so it is checked against the packed
    // length on its own.
    EXPECT_NE(src.find("pcx_size = " + std::to_string(packed.size()) + ";"), std::string::npos);
    const auto pal = array_in_source(src, "palette");
    EXPECT_TRUE(std::equal(pal.begin(), pal.end(), generated().logo.palette.v.begin()));
    EXPECT_EQ(pal.size(), 768u);
    fs::remove_all(d);
}

TEST(ArtGenerators, RefuseAMissingFontFolderWithAMessage) {
    const fs::path d = scratch_dir("nofont");
    // Sends the tool's error output to a file, so that its wording can be checked below.
    const std::string quiet = " 2>'" + (d / "err.txt").string() + "'";
    EXPECT_NE(run(std::string("'") + ZOX_MKART + "' '" + d.string() + "' --fonts /nonexistent" + quiet), 0);
    const auto err = read_file(d / "err.txt");
    EXPECT_NE(std::string(err.begin(), err.end()).find("font"), std::string::npos);
    // The refusal must come before any output: a picture left behind would look like a successful
    // run.
    EXPECT_FALSE(fs::exists(d / "MULBA000.ZOX"));
    fs::remove_all(d);
}

}  // namespace
