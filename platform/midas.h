// The music kit: loads a MOD or S3M module and plays it on the machine's sound slot, tick by
// tick on the emulated clock. The demo reaches it through these functions and the
// operation table of the module player, MP.
//
// The records keep the field names and order of the DOS kit; their host sizes differ from
// the DOS ones (20 and 11 bytes), and memAlloc makes room for the host's records.
#pragma once

#include <cstdint>

// Bits of mpChanInfo::flags.
enum : uint8_t {
    mpChanNote = 1,        // the row now playing starts a note on this channel
    mpChanInstrument = 2,  // the row sets an instrument
    mpChanCommand = 4,     // the row carries a command (command / infobyte)
    mpChanPlaying = 8,     // a sample sounds on the channel
};

// One channel of the tick now playing: note (1 = C-0, twelve to an octave, 0 none) and
// instrument (1 = the first, 0 none) as the channel last played them; volume, the channel's
// sound level on the 0..64 scale as the player's level meter shows it (0 when silent), and
// volumebar the same; the row's command and infobyte in the module's own numbering (a MOD's
// 0..F, an S3M's letters A..Z as 1..26) and the command's name ("" for none).
struct mpChanInfo {
    uint8_t flags;
    uint8_t note;
    uint8_t instrument;
    uint8_t volume;
    uint8_t command;
    uint8_t infobyte;
    uint8_t volumebar;
    const char* commandname;
};

struct mpInformation {
    uint16_t numChannels;
    uint16_t setFrame;
    uint16_t speed;
    uint16_t BPM;
    uint16_t pos;
    uint16_t pattern;
    uint16_t row;
    uint16_t loopCnt;
    mpChanInfo* chans;
};

struct mpModule {
    uint16_t numChans;
};

// GetInformation fills the record from the tick playing at the machine's present time and
// costs the machine a song query. The position it reports never goes back: once the song
// has played its last order or jumps back to a row it has played, the music loops on but the
// position counts on as virtual positions of 64 rows at the song's last tempo, so a wait for
// any position (or for any row below 64) ends whatever module plays.
struct ModulePlayer {
    int (*GetInformation)(mpInformation* info);
    int (*SetMasterVolume)(uint16_t volume);
};

// The active module player, set by midasPlayModule; null before and after.
extern ModulePlayer* MP;

void midasSetDefaults();
void midasInit();
mpModule* midasPlayModule(const char* fileName, int numEffectChns);
// 0 on success, 2 out of memory, 3 heap damaged, 4 size 0. The block is zeroed.
int memAlloc(uint16_t size, void** block);
int memFree(void* block);
void midasStopModule(mpModule* module);
void midasClose();

// Poll loops. Between midasPollBegin(record) and midasPollEnd() the caller promises a pure
// poll loop: queries into `record`, nothing in between, and another query whenever the answer
// is the same as the one before. The kit may then charge a run of identical answers at once
// (the loop's result, its emulated time, pictures and sound are exactly the same; only the
// number of queries it makes differs).
void midasPollBegin(const mpInformation* record);
void midasPollEnd();

// Back to the state of a freshly loaded program: no device, no module, MP null, an empty
// heap. For a new run on a fresh machine; blocks from an earlier run become invalid.
void reset_midas();

// The kit's fatal exits.
[[noreturn]] void midasError(const char* message);
[[noreturn]] void midasUninitError(const char* message);
