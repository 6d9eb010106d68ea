// What a DOS program sees of the PC it runs on: I/O ports, the graphics window of video
// memory at segment A000h, the BIOS video service, files, the console and the way out.
//
// This is the whole contact surface of the demo code with the machine. Every call costs
// emulated time (see machine.h), so no loop that touches the machine can spin forever on a
// clock that stands still. Offsets into segment A000h are 16-bit and wrap within the 64 KB
// window, as a real-mode segment does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

// ---- I/O ports -------------------------------------------------------------------------

inline void outportb(uint16_t port, uint8_t value);  // inline: platform/dos_video.h
uint8_t inportb(uint16_t port);
// A port read that never throws: for code that the C library forces to be noexcept (the
// retrace wait `sync` shares its name with POSIX's sync()). A stop of the program that
// falls due meanwhile is raised by the next touch of the machine; until then
// dos_stop_pending() is true and the read returns 0.
uint8_t inportb_quietly(uint16_t port) noexcept;
bool dos_stop_pending() noexcept;
// A word write: low byte to `port`, high byte to `port + 1` (an OUT DX, AX).
void outport(uint16_t port, uint16_t value);

// ---- Video memory, segment A000h -------------------------------------------------------
// In mode 13h (chain-4) offset o addresses plane o & 3, byte o; in the unchained mode a
// write goes to every plane set in the sequencer's map mask and a read comes from the
// plane selected by the graphics controller's read map (index 04h at 3CEh/3CFh).

// These are inline (platform/dos_video.h, included at the end of this header).
inline void poke_a000(uint16_t offset, uint8_t value);
inline uint8_t peek_a000(uint16_t offset);
// A run of single-byte accesses in mode 13h, for a loop that makes many of them: when the
// next `count` reads and writes of segment A000h, each costing what one poke_a000 or
// peek_a000 costs, would all be made before the next retrace start, the time limit and
// any stop, they are charged at once and the result is the screen itself (65,536 bytes,
// byte o at offset o, as poke_a000 and peek_a000 address them in chain-4). The caller then
// makes exactly those accesses through it and touches the machine in no other way
// meanwhile. Otherwise (not in chain-4, or the run would meet the machine) nothing is
// charged, the result is null and the caller makes the accesses one by one. Either way
// the screen, the clock and every frame end up the same.
inline uint8_t* a000_run(uint32_t count);
// A block move from ordinary memory into video memory (REP MOVS): `count` bytes,
// the destination offset wrapping at 64 KB.
void copy_to_a000(uint16_t offset, const uint8_t* source, uint32_t count);
// A block store of one byte value (REP STOS).
void fill_a000(uint16_t offset, uint8_t value, uint32_t count);

// ---- BIOS video service (INT 10h, AH = 00h) --------------------------------------------

void bios_set_mode(uint8_t mode);  // 13h or 03h; clears video memory, loads default colours

// ---- Files: the standard I/O library, binary reads -------------------------------------

struct DosFile;
// Opens `name` for reading without text translation, relative to the current directory.
// Returns nullptr when the file cannot be opened. A file is read as its reader asks for it,
// never more than a small buffer ahead, so a huge file costs only what is read of it.
DosFile* dos_fopen(const char* name);
// The next byte (0..255), or -1 (EOF) once the file is exhausted.
int dos_fgetc(DosFile* file);
// Up to `count` bytes into `buffer`; returns how many were read (fewer only at the end).
size_t dos_fread(DosFile* file, uint8_t* buffer, size_t count);
// The file's length in bytes, as it was when it was opened (filelength()).
uint64_t dos_filelength(DosFile* file);
void dos_fclose(DosFile* file);

namespace zox {
// The host side of dos_fopen, for the front ends' own look at a data file: `name` in `dir`,
// found whatever case the host gave it, and only if it is a regular file (a FIFO or a
// device is refused without blocking). Returns an open descriptor and the file's length in
// *length, or -1.
int open_data_file(const std::filesystem::path& dir, const char* name, uint64_t* length);
// The whole of such a file into *bytes; false when there is none or it is longer than
// `max_bytes` (refused before anything is read).
bool read_data_file(const std::filesystem::path& dir, const char* name, uint64_t max_bytes,
                    std::vector<uint8_t>* bytes);
}  // namespace zox

// ---- Console ---------------------------------------------------------------------------

enum : int { dos_stdout = 1, dos_stderr = 2 };
// Writes a zero-terminated string of code page 437 bytes to standard output or error.
void dos_write(int stream, const char* text);
// Clears the text screen and puts the cursor at the top-left corner.
void dos_clrscr();

// ---- Scene marks -----------------------------------------------------------------------

// Tells the machine that the scene `name` starts now, for whoever watches (a table of
// scenes, seeking by scene, a log). Costs no emulated time and changes nothing the program
// can see.
void dos_scene(const char* name);

// ---- Leaving ---------------------------------------------------------------------------

[[noreturn]] void dos_exit(int status);
// "Abnormal program termination" on standard error, exit status 3.
[[noreturn]] void dos_abort();

#include "platform/dos_video.h"
