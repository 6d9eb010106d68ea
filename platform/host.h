// What the emulated PC and the front ends need of the operating system underneath, each a
// small function with one body per host: host/posix.cpp (Linux and the browser) and
// host/windows.cpp. Everything else in the platform is the same code on every host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zox::host {

// A path from UTF-8 text (an argument, a name in a file). The same bytes on POSIX hosts;
// on Windows a plain narrow string would be read in the legacy code page instead.
inline std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Opens `path` for reading as raw bytes if it names a regular file: -1 otherwise or when it
// cannot be opened. A FIFO or device is refused without waiting for a writer. `length`
// gets the file's size.
int open_regular_file(const std::filesystem::path& path, uint64_t* length);
// Reads up to `n` bytes: how many came, 0 at the end, -1 on an error.
long read_file(int fd, void* buffer, size_t n);
void close_file(int fd);

// Creates or empties `path` for writing raw bytes through a file descriptor (the POSIX
// write, lseek, ftruncate and close, which every host here has): -1, with errno, on a failure.
int create_output_file(const std::filesystem::path& path);
// Whether a write's errno says the disk (or the user's share of it) is full.
bool is_disk_full(int error_number);
// Writes all `n` bytes at `offset` without moving the file's position: false on a failure.
bool write_file_at(int fd, int64_t offset, const void* data, size_t n);

// What a name or an open stream refers to, so that two names of one file are told apart.
struct FileIdentity {
    bool exists = false;    // a file is there (or the stream is a file, pipe or device)
    uint64_t device = 0;    // with `file`: equal for the same file, whatever its names
    uint64_t file = 0;
    bool discards = false;  // the null device: any number of outputs may go there
};
FileIdentity file_identity(const std::filesystem::path& path);
FileIdentity stream_identity(std::FILE* stream);

// std::fopen for a path in any language; `mode` as fopen's ("b" makes no difference on
// POSIX hosts, and text mode on Windows would change line ends: pass "rb"/"wb").
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// Creates `path` for writing, in binary mode, only if no such file exists yet. Null with
// `exists` set when it does; null with `error` set on any other failure.
std::FILE* create_new_file(const std::filesystem::path& path, bool& exists, std::string& error);

// The steady clock, in nanoseconds since its own epoch.
int64_t steady_now_ns();
// Returns once the steady clock has reached `deadline_ns`, never before (a sleep the host
// ends early is slept again for the rest).
void sleep_until(int64_t deadline_ns);

// The running program's own file, absolute; empty where the host does not say.
std::filesystem::path executable_path();

// The process's id, to tell a child process from its parent.
long process_id();

// Memory aligned to `alignment` (a power of two), released with free_aligned.
void* alloc_aligned(size_t alignment, size_t size);
void free_aligned(void* p);
// Asks for large pages under a block of memory, where the host has them (a hint only).
void advise_huge_pages(void* p, size_t size);

// Loads a library of code (a module the program can do without) for good: null, with the
// reason in `error`, when it cannot be loaded.
void* load_library(const std::filesystem::path& path, std::string& error);
// The address of `name` in a loaded library, or null.
void* library_symbol(void* library, const char* name);

// The file that swallows what is written to it: /dev/null, NUL.
const char* null_device();

// Whether `fd` (0, 1 or 2) is a terminal, a console window on Windows.
bool is_terminal(int fd);

// Calls `note` with the signal when the user or the system asks the program to stop: on
// POSIX hosts SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1 and SIGUSR2 (and SIGPIPE and SIGXFSZ
// are ignored, so that a write into a closed pipe or past the size limit fails as an error
// of its own); on Windows Ctrl+C, Ctrl+Break or the console closing, as SIGINT or SIGTERM.
// `note` runs in a signal handler or a thread of its own: it may only store to a lock-free
// atomic. With `second_ends_now` interrupted writes go on, and after the first request a
// second one, whichever, ends the program at once as the host would without a handler;
// without, every request is noted.
void catch_stop_signals(void (*note)(int signal), bool second_ends_now);
// "SIGINT", "SIGHUP", ... for a signal catch_stop_signals reports.
const char* stop_signal_name(int signal);

// The program's arguments after its name, in UTF-8 (Windows hands main() its arguments in
// the legacy code page: they are read again from the command line there).
std::vector<std::string> arguments(int argc, char** argv);

// A windowed program started from a console writes its help and errors there (Windows
// gives a windowed program no standard streams of its own). Nothing where it has them.
void attach_parent_console();

// A console program's output as UTF-8 text with the terminal's escape sequences; nothing
// to do where every terminal is like that already.
void prepare_console();

}  // namespace zox::host
