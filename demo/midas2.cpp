// The demo's link to the music kit and the two song waits.
#include "demo/midas2.h"

mpModule* mod = nullptr;
mpInformation* info = nullptr;
int16_t numChans = 0;

// Both waits ask the kit first and test afterwards, so every call makes at least one query;
// the comparison is unsigned, so a target of -1 stands for 65,535. The loops tell the kit
// that they are pure poll loops, which lets it charge a run of identical answers at once.
void wait_for_pos(int16_t pos) {
    midasPollBegin(info);
    for (;;) {
        MP->GetInformation(info);
        if (!(info->pos < static_cast<uint16_t>(pos))) break;
    }
    midasPollEnd();
}

void wait_for_row(int16_t line) {
    midasPollBegin(info);
    for (;;) {
        MP->GetInformation(info);
        if (!(info->row < static_cast<uint16_t>(line))) break;
    }
    midasPollEnd();
}

void reset_midas2() {
    mod = nullptr;
    info = nullptr;
    numChans = 0;
}
