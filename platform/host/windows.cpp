// The host functions on Windows (platform/host.h). Paths go to the wide-character calls, so
// that folder and file names in any language work; files are opened in binary mode, or the
// C runtime would translate line ends.
#include "platform/host.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <thread>

namespace zox::host {

int open_regular_file(const std::filesystem::path& path, uint64_t* length) {
    struct _stat64 st {};
    if (_wstat64(path.c_str(), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return -1;
    const int fd = _wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return -1;
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        _close(fd);
        return -1;
    }
    *length = static_cast<uint64_t>(st.st_size);
    return fd;
}

long read_file(int fd, void* buffer, size_t n) {
    const unsigned chunk = n > 0x40000000u ? 0x40000000u : static_cast<unsigned>(n);
    return _read(fd, buffer, chunk);
}

void close_file(int fd) { _close(fd); }

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
    const std::wstring wide_mode(mode, mode + std::strlen(mode));
    return _wfopen(path.c_str(), wide_mode.c_str());
}

std::FILE* create_new_file(const std::filesystem::path& path, bool& exists, std::string& error) {
    exists = false;
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        exists = errno == EEXIST;
        if (!exists) error = std::strerror(errno);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (!file) {
        error = std::strerror(errno);
        _close(fd);
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    return file;
}

int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleep_until(int64_t deadline_ns) {
    // The C++ runtime's sleeps here are whole milliseconds and drop what is below one, so
    // a short sleep would end at once: ask for the milliseconds rounded up, and sleep
    // again while the time has not come.
    for (int64_t now = steady_now_ns(); now < deadline_ns; now = steady_now_ns()) {
        const int64_t ms = (deadline_ns - now + 999'999) / 1'000'000;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

std::filesystem::path executable_path() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) return {};
        if (n < name.size()) {
            name.resize(n);
            return std::filesystem::path(name);
        }
        if (name.size() >= 32768) return {};
        name.resize(name.size() * 2);
    }
}

long process_id() { return static_cast<long>(GetCurrentProcessId()); }

void* alloc_aligned(size_t alignment, size_t size) { return _aligned_malloc(size, alignment); }
void free_aligned(void* p) { _aligned_free(p); }

void advise_huge_pages(void*, size_t) {}

void* load_library(const std::filesystem::path& path, std::string& error) {
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        const DWORD code = GetLastError();
        char text[512] = {};
        const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                       text, sizeof text, nullptr);
        error = n ? std::string(text, n) : "error " + std::to_string(code);
        while (!error.empty() && (error.back() == '\n' || error.back() == '\r' || error.back() == '.')) error.pop_back();
    }
    return reinterpret_cast<void*>(module);
}

void* library_symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

int create_output_file(const std::filesystem::path& path) {
    return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

bool is_disk_full(int error_number) { return error_number == ENOSPC; }

bool write_file_at(int fd, int64_t offset, const void* data, size_t n) {
    // No pwrite here: the position is put back where it was.
    const int64_t was = _lseeki64(fd, 0, SEEK_CUR);
    if (was < 0 || _lseeki64(fd, offset, SEEK_SET) != offset) return false;
    const auto* p = static_cast<const char*>(data);
    bool ok = true;
    while (ok && n > 0) {
        const int done = _write(fd, p, static_cast<unsigned>(std::min<size_t>(n, 1u << 30)));
        ok = done > 0;
        if (ok) {
            p += done;
            n -= static_cast<size_t>(done);
        }
    }
    return _lseeki64(fd, was, SEEK_SET) == was && ok;
}

namespace {

FileIdentity identity_of(HANDLE h) {
    FileIdentity id;
    if (h == INVALID_HANDLE_VALUE) return id;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info)) {
        id.exists = true;
        id.device = info.dwVolumeSerialNumber;
        id.file = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    }
    return id;
}

bool is_null_name(const std::filesystem::path& path) {
    std::wstring name = path.filename().wstring();
    for (wchar_t& c : name) c = static_cast<wchar_t>(towupper(c));
    return name == L"NUL" || name == L"NUL:";
}

}  // namespace

FileIdentity file_identity(const std::filesystem::path& path) {
    if (is_null_name(path)) {
        FileIdentity id;
        id.exists = id.discards = true;
        return id;
    }
    const HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const FileIdentity id = identity_of(h);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return id;
}

FileIdentity stream_identity(std::FILE* stream) {
    const int fd = stream ? _fileno(stream) : -1;
    return fd >= 0 ? identity_of(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) : FileIdentity{};
}

const char* null_device() { return "NUL"; }

bool is_terminal(int fd) {
    // The C runtime's isatty() also says yes for NUL: a console is what has a console mode.
    DWORD mode = 0;
    const intptr_t h = _get_osfhandle(fd);
    return h != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(h), &mode) != 0;
}

namespace {

std::atomic<void (*)(int)> g_note_stop{nullptr};
std::atomic<bool> g_second_ends_now{false};
std::atomic<bool> g_stop_noted{false};

BOOL WINAPI on_console_event(DWORD event) {
    void (*note)(int) = g_note_stop.load();
    if (!note) return FALSE;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (g_stop_noted.exchange(true) && g_second_ends_now.load()) return FALSE;  // the default: the end
        note(SIGINT);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // Windows ends the process when this returns: give the program a moment to stop
        // as it would for SIGTERM.
        g_stop_noted.store(true);
        note(SIGTERM);
        Sleep(2000);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void catch_stop_signals(void (*note)(int signal), bool second_ends_now) {
    g_second_ends_now.store(second_ends_now);
    g_note_stop.store(note);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

const char* stop_signal_name(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    }
    return "a signal";
}

std::vector<std::string> arguments(int argc, char** argv) {
    std::vector<std::string> args;
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wide) return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : args;
    for (int i = 1; i < n; ++i) args.push_back(std::filesystem::path(wide[i]).string());
    LocalFree(wide);
    return args;
}

void attach_parent_console() {
    // Standard streams the program was given (a pipe, a file) are kept; only a program
    // without any takes its parent's console.
    if (GetStdHandle(STD_OUTPUT_HANDLE) && GetStdHandle(STD_ERROR_HANDLE)) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!GetStdHandle(STD_OUTPUT_HANDLE)) (void)std::freopen("CONOUT$", "w", stdout);
    if (!GetStdHandle(STD_ERROR_HANDLE)) (void)std::freopen("CONOUT$", "w", stderr);
    SetConsoleOutputCP(CP_UTF8);
}

void prepare_console() {
    // The bytes as written, as on every other host: a console starts a new line at "\n"
    // by itself, and a file or pipe gets what the program wrote.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    // The C runtime hands an unbuffered stream to the console a byte at a time, and a
    // character of several UTF-8 bytes then never comes together: with a buffer the console
    // gets whole texts (the programs flush what must show at once).
    for (std::FILE* f : {stdout, stderr})
        if (is_terminal(_fileno(f))) std::setvbuf(f, nullptr, _IOFBF, 1 << 14);
    for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE h = GetStdHandle(which);
        DWORD mode = 0;
        if (h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode))
            SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING | ENABLE_PROCESSED_OUTPUT);
    }
}

}  // namespace zox::host
