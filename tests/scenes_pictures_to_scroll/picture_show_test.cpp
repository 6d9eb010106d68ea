// The two picture shows: load under a black DAC, fade up for 512 frames, hold until the
// song position, fade down.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "display/modex_0.h"
#include "platform/dos.h"
#include "scenes/scenes.h"
#include "support/scene_fixture.h"
#include "support/machine_fixture.h"

using namespace scene;
using zox::testing::ScriptedSong;

namespace {

struct ShowCase {
    const char* name;
    void (*scene)();
    const char* file;
    uint16_t pos;
};

void PrintTo(const ShowCase& show, std::ostream* os) { *os << show.name; }

const ShowCase kShows[] = {
    {"show_trac", show_trac, "MULBA003.ZOX", 24},
    {"show_another_piccy", show_another_piccy, "MULBA006.ZOX", 30},
};

zoxfile::Picture showpiece() {
    // Colour 0 is not black, so the DAC entry 0 rule can be seen; 255 reaches 63.
    return make_picture(
        320, 200, [](int x, int y) { return uint8_t((x + 3 * y) & 255); },
        [](int i) {
            return std::array<uint8_t, 3>{uint8_t(i), uint8_t(255 - i), uint8_t((40 + 7 * i) & 255)};
        });
}

class PictureShow : public ::testing::TestWithParam<ShowCase> {};

// How the song stands at the first query of the hold, and how many queries pass before it
// reaches the show's position.
struct HoldCase {
    const char* what;
    int queries_before;      // queries answered one below the position
    int offset_when_reached; // then the position is the show's own plus this
};

TEST_P(PictureShow, FadesUpFor512FramesHoldsUntilThePositionThenFadesDown) {
    const ShowCase show = GetParam();
    const zoxfile::Picture pic = showpiece();
    const std::vector<uint8_t> target = dac_palette(pic);

    const HoldCase holds[] = {
        {"position reached when the fade-up ends", 0, 0},
        {"position passed when the fade-up ends", 0, 3},
        {"position reached 20000 queries later", 20000, 0},
    };
    for (const HoldCase& hold : holds) {
        SCOPED_TRACE(hold.what);
        PictureDir dir;
        dir.write(show.file, pic);

        int64_t first_query_frame = -1, last_query_frame = -1;
        std::vector<uint8_t> dac_at_last_query;
        ScriptedSong song([&](int64_t call, int64_t) {
            last_query_frame = frames_now();
            if (call == 0) first_query_frame = last_query_frame;
            const int pos = call < hold.queries_before ? show.pos - 1 : show.pos + hold.offset_when_reached;
            if (pos >= show.pos) dac_at_last_query = scene::dac();
            return std::make_pair(uint16_t(pos), uint16_t(0));
        });

        int64_t start = 0, end = 0;
        std::vector<uint8_t> screen, dac;
        zox::MachineConfig config;
        config.current_dir = dir.path();
        auto out = zox::testing::run_offline(
            [&] {
                fresh_state();
                bios_set_mode(0x13);
                // Leftovers of an earlier scene: entry 0 white, a working palette not black.
                set_rgb_reg(0, 63, 63, 63);
                std::memset(spare_pal0, 50, 768);
                start = frames_now();
                show.scene();
                end = frames_now();
                screen = scene::screen();
                dac = scene::dac();
            },
            config, true);

        ASSERT_EQ(out.result.status, 0) << out.rec.err;
        EXPECT_EQ(out.rec.opened, std::vector<std::string>{show.file});
        EXPECT_EQ(song.calls(), hold.queries_before + 1);

        // 256 fade steps of two retraces each; the picture's copy may cross one retrace.
        EXPECT_GE(first_query_frame - start, 512);
        EXPECT_LE(first_query_frame - start, 513);
        // The fade-down's 64 passes follow the last query at once.
        EXPECT_EQ(end - last_query_frame, 64);

        // Fully faded up while the song is awaited.
        EXPECT_EQ(dac_at_last_query, target);
        // Afterwards: the picture stays in video memory, entry 0 keeps the picture's colour 0,
        // everything else is black.
        EXPECT_EQ(screen, pic.pixels);
        EXPECT_EQ(std::vector<uint8_t>(dac.begin(), dac.begin() + 3),
                  std::vector<uint8_t>(target.begin(), target.begin() + 3));
        EXPECT_EQ(std::vector<uint8_t>(dac.begin() + 3, dac.end()), std::vector<uint8_t>(765, 0));

        // Whatever frame shows a colour at all shows the whole picture: it was in place
        // before the fade began.
        int lit = 0;
        for (const auto& f : out.rec.frames) {
            bool black = true;
            for (uint8_t c : f.palette) black = black && c == 0;
            if (black) continue;
            lit++;
            if (f.number > start && f.pixels != pic.pixels) {
                ADD_FAILURE() << "frame " << f.number << " shows colours before the picture is complete";
                break;
            }
        }
        EXPECT_GE(lit, 512);
    }
}

INSTANTIATE_TEST_SUITE_P(Shows, PictureShow, ::testing::ValuesIn(kShows),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
