// The live window around two small programs, for the tests under Xvfb:
//   live_probe picture   a white-framed red 320x200 picture with sound, until stopped
//   live_probe ends      a text screen, then the program exits with status 5
#include <cstring>

#include "frontends/live_app.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "programs.h"

namespace {

void picture_program() {
    bios_set_mode(0x13);
    const uint8_t colours[3][3] = {{0, 0, 0}, {63, 63, 63}, {63, 0, 0}};
    outportb(0x3C8, 0);
    for (const auto& c : colours)
        for (uint8_t v : c) outportb(0x3C9, v);
    static uint8_t page[64000];
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) page[y * 320 + x] = (x < 2 || x >= 318 || y < 2 || y >= 198) ? 1 : 2;
    copy_to_a000(0, page, sizeof page);
    zox::frontends_testing::RampSound sound;
    zox::current_machine().attach_sound(&sound);
    struct Detach {
        zox::frontends_testing::RampSound* s;
        ~Detach() {
            if (zox::machine_running()) zox::current_machine().detach_sound(s);
        }
    } detach{&sound};
    zox::frontends_testing::endless_program();
}

void ends_program() {
    bios_set_mode(0x03);
    dos_write(dos_stdout, "THE END\n");
    for (int i = 0; i < 20; ++i) {
        while (inportb(0x3DA) & 8) {
        }
        while (!(inportb(0x3DA) & 8)) {
        }
    }
    dos_exit(5);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "ends") == 0) return zox::live::live_main(ends_program);
    return zox::live::live_main(picture_program);
}
