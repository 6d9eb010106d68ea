// The demo sequence: the music starts, the ten scenes play on the song, the credits close.
#include "demo/zox_mulb.h"

#include "demo/midas2.h"
#include "display/modex_0.h"
#include "platform/dos.h"
#include "platform/midas.h"
#include "render/gour_inc.h"
#include "render/tex_inc.h"
#include "render/transform.h"
#include "scenes/scenes.h"

const credits_text zox_credits = {
    "ZOX",
    "Phosphor Dreams BBS",
    "Rasterman",
    "+1 312 555 0147",
    {"Vortex", "Byteflux", "Pixelpusher", "Sinewave"},
};

// Holds only zeros until zox_mulb_main calls make_credits; show_credits then sends each row as a
// zero-terminated string.
char credits[credits_rows][credits_row_bytes];

namespace zox_mulb {

constexpr int frame_left = 6;
// The right border's own column. Passed to put as its exclusive end, it stops text at column 70,
// so the border glyph survives.
constexpr int frame_right = 71;
constexpr int contact_end = 46;  // the contact lines end before the member column
constexpr int member_col = 46;
// Names fill columns 46 to 57, which leaves 58 and 59 for the colon and space.
constexpr int member_width = 12;
constexpr int role_col = 60;

constexpr char light = static_cast<char>(0xB0);
constexpr char medium = static_cast<char>(0xB1);
constexpr char dark = static_cast<char>(0xB2);
constexpr char full = static_cast<char>(0xDB);

// Writes `text` into row from column `col`, stopping before column `end`; returns the column
// after the last character written.
int put(char* row, int col, const char* text, int end) {
    // A null text writes nothing, and a start at or past `end` comes back unchanged, so the result
    // of one call can start the next even after a cut.
    for (; text && *text && col < end; ++text, ++col) row[col] = *text;
    return col;
}

void member(char* row, const char* name, const char* role) {
    put(row, member_col, name, member_col + member_width);
    row[58] = ':';
    row[59] = ' ';
    put(row, role_col, role, frame_right);
}

}  // namespace zox_mulb

// Blanks and frames every row before any text goes in, because put adds neither padding nor a
// terminator. Row 7 keeps only its frame.
void make_credits(const credits_text& text, char rows[credits_rows][credits_row_bytes]) {
    using namespace zox_mulb;
    for (int r = 0; r < credits_rows; ++r) {
        char* row = rows[r];
        for (int c = 0; c < 72; ++c) row[c] = ' ';
        row[72] = '\n';
        row[73] = 0;
        if (r == 0 || r == credits_rows - 1) {
            // Both ends of a range are inclusive, and the seven ranges cover columns 6 to 71
            // without a gap.
            static const struct { int from, to; char glyph; } border[] = {
                {6, 7, light}, {8, 10, medium}, {11, 14, dark}, {15, 62, full},
                {63, 66, dark}, {67, 69, medium}, {70, 71, light},
            };
            for (const auto& b : border)
                for (int c = b.from; c <= b.to; ++c) row[c] = b.glyph;
        } else {
            row[frame_left] = light;
            row[frame_right] = light;
        }
    }
    // The 38-character opening ends at column 50, so the makers' name starts at 51. With "ZOX" the
    // closing words start at 54; a name over 8 characters pushes their end into the cut at 71.
    int c = put(rows[1], 13, "You Have Been Watching The Very First ", frame_right);
    c = put(rows[1], c, text.makers, frame_right);
    put(rows[1], c, " Production.", frame_right);

    put(rows[2], 31, "CONTACT US AT:", frame_right);

    // The board's name starts at column 12, and the closing bracket follows wherever it ends; a
    // name over 31 characters costs the bracket its last characters.
    c = put(rows[3], 9, "-[ ", contact_end);
    c = put(rows[3], c, text.board, contact_end);
    put(rows[3], c, " ]-", contact_end);
    member(rows[3], text.members[0], "CODING");

    c = put(rows[4], 11, "SysOp: ", contact_end);
    put(rows[4], c, text.sysop, contact_end);
    member(rows[4], text.members[1], "CODING");

    put(rows[5], 10, text.phone, contact_end);
    member(rows[5], text.members[2], "GRAPHICS");

    member(rows[6], text.members[3], "MUSIC");

    put(rows[8], 28, "Expect To See Us Again", frame_right);
}

void show_credits() {
    bios_set_mode(0x03);
    dos_scene("credits");
    dos_clrscr();
    for (int r = 0; r < credits_rows; ++r) dos_write(dos_stdout, credits[r]);
}

// Text mode comes first so that the message can be read. The function never returns, so callers go
// on to use their block without another check.
void zox_error() {
    bios_set_mode(0x03);
    dos_write(dos_stderr, "ZEZOR Error...  Probably too little conventional memory!!\n");
    midasClose();
    dos_exit(0);
}

void zox_mulb_main() {
    // A freshly loaded program: every global back to its load-time state.
    reset_midas();
    reset_midas2();
    reset_modex_0();
    reset_tex_inc();
    reset_gour_inc();
    reset_transform();
    reset_scenes();
    make_credits(zox_credits, credits);

    midasSetDefaults();
    midasInit();
    mod = midasPlayModule("MULBA009.ZOX", 0);
    numChans = static_cast<int16_t>(mod->numChans);

    void* block = nullptr;
    if (memAlloc(20, &block) != 0) zox_error();
    // Saved before the second memAlloc reuses `block`. The record and its channel array must be in
    // place before the first scene, since the song waits query the kit through `info`.
    info = static_cast<mpInformation*>(block);
    info->numChannels = static_cast<uint16_t>(numChans);
    // Eleven bytes per channel, so 8 channels take 88.
    if (memAlloc(static_cast<uint16_t>(static_cast<uint16_t>(numChans) * 11u), &block) != 0) zox_error();
    info->chans = static_cast<mpChanInfo*>(block);

    // The seek benchmark finds scenes by these mark names; a renamed mark makes its lookup return
    // -1 and the run is skipped.
    dos_scene("intro");
    intro();
    dos_scene("fire_cube");
    fire_cube();
    dos_scene("tex_intro");
    tex_intro();
    dos_scene("shield_3d");
    shield_3d();
    dos_scene("strange_plasma_cube");
    strange_plasma_cube();
    dos_scene("show_trac");
    show_trac();
    dos_scene("web_cube");
    web_cube();
    dos_scene("gourade_3d");
    gourade_3d();
    dos_scene("show_another_piccy");
    show_another_piccy();

    bios_set_mode(0x13);
    dos_scene("end_scroll");
    end_scroll();

    show_credits();

    // The credits are written while the module is still playing; it is stopped before the kit is
    // closed.
    midasStopModule(mod);
    midasClose();
}
