// The host functions on Linux and other POSIX systems (platform/host.h).
#include "platform/host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zox::host {

// Wraps POSIX calls for files, the monotonic clock, shared libraries and signals in small
// functions that report failure through their results instead of throwing on a failed system call.
// Descriptors from the open functions belong to the caller, who passes them on to the read and
// write helpers and closes them. Both of those helpers retry a call that a signal interrupted.
// Only the stop-signal code keeps state: two globals that catch_stop_signals fills before it
// installs the handler that reads them.
int open_regular_file(const std::filesystem::path& path, uint64_t* length) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    // Not waiting for a writer: a FIFO that turns up between the look and the open is
    // refused too; the descriptor blocks again for the reads.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // The name may lead to another file by now, so type and size are taken again from the
    // descriptor itself.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *length = static_cast<uint64_t>(st.st_size);
    return fd;
}

// Only an interrupted read is repeated. A short count goes back as it is, so a caller that needs
// all n bytes must loop.
long read_file(int fd, void* buffer, size_t n) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, n);
        if (got < 0 && errno == EINTR) continue;
        return static_cast<long>(got);
    }
}

void close_file(int fd) { ::close(fd); }

std::FILE* open_file(const std::filesystem::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::FILE* create_new_file(const std::filesystem::path& path, bool& exists, std::string& error) {
    exists = false;
    // O_EXCL makes the existence test and the creation one step, so two processes cannot both
    // create the file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        exists = errno == EEXIST;
        if (!exists) error = std::strerror(errno);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        // The reason is fetched before close, which may overwrite errno.
        error = std::strerror(errno);
        ::close(fd);
        std::error_code ignored;
        // This call created the file, so it removes it; an empty leftover would make the next
        // attempt report that it exists.
        std::filesystem::remove(path, ignored);
    }
    return file;
}

int64_t steady_now_ns() {
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void sleep_until(int64_t deadline_ns) {
    // The deadline is split into seconds and nanoseconds: 2,500,000,000 becomes 2 s and
    // 500,000,000 ns. Being absolute, it serves unchanged when an interrupted sleep is repeated,
    // and no delay adds up.
    const timespec at{static_cast<time_t>(deadline_ns / 1'000'000'000), static_cast<long>(deadline_ns % 1'000'000'000)};
    while (steady_now_ns() < deadline_ns) clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
}

std::filesystem::path executable_path() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && self.is_absolute()) return self;
    return {};
}

long process_id() { return static_cast<long>(::getpid()); }

void* alloc_aligned(size_t alignment, size_t size) { return std::aligned_alloc(alignment, size); }
void free_aligned(void* p) { std::free(p); }

void advise_huge_pages(void* p, size_t size) {
#if defined(MADV_HUGEPAGE)
    ::madvise(p, size, MADV_HUGEPAGE);
#endif
}

void* load_library(const std::filesystem::path& path, std::string& error) {
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load
    // and not a later call.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        error = why ? why : "unknown error";
    }
    return handle;
}

void* library_symbol(void* library, const char* name) { return ::dlsym(library, name); }

int create_output_file(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

bool is_disk_full(int error_number) { return error_number == ENOSPC || error_number == EDQUOT; }

// A partial write continues where it stopped: if 4 of 10 bytes at offset 100 are written, the next
// call writes 6 at 104. Zero bytes succeed without a call.
bool write_file_at(int fd, int64_t offset, const void* data, size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t done = ::pwrite(fd, p, n, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure too, otherwise the loop could repeat without progress.
        if (done <= 0) return false;
        p += done;
        offset += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

namespace {

FileIdentity identity_of(const struct stat& st) {
    FileIdentity id;
    id.exists = true;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.file = static_cast<uint64_t>(st.st_ino);
    struct stat null {};
    // Compares the device number, not the name, so another node for the null device is recognised
    // as well.
    id.discards = S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev;
    return id;
}

}  // namespace

FileIdentity file_identity(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? identity_of(st) : FileIdentity{};
}

FileIdentity stream_identity(std::FILE* stream) {
    struct stat st {};
    const int fd = stream ? fileno(stream) : -1;
    return fd >= 0 && ::fstat(fd, &st) == 0 ? identity_of(st) : FileIdentity{};
}

const char* null_device() { return "/dev/null"; }

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

namespace {

constexpr int kStopSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2};
void (*g_note)(int) = nullptr;
volatile sig_atomic_t g_second_ends_now = 0;

// Calls g_note without a null check, so a handler must never be installed with a null note.
extern "C" void on_host_stop_signal(int signal) {
    g_note(signal);
    if (!g_second_ends_now) return;
    // Whichever comes next, it ends the process (sigaction may be called in a handler).
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (const int s : kStopSignals) sigaction(s, &fallback, nullptr);
}

}  // namespace

void catch_stop_signals(void (*note)(int signal), bool second_ends_now) {
    g_note = note;
    g_second_ends_now = second_ends_now;
    struct sigaction action {};
    action.sa_handler = on_host_stop_signal;
    sigemptyset(&action.sa_mask);
    // While one handler runs the others wait: the first signal is the one that counts.
    for (const int s : kStopSignals) sigaddset(&action.sa_mask, s);
    // Without SA_RESTART a blocking call such as read can fail with EINTR, which lets its caller
    // notice the request.
    action.sa_flags = second_ends_now ? SA_RESTART : 0;
    for (const int s : kStopSignals) sigaction(s, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

const char* stop_signal_name(int signal) {
    switch (signal) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGTERM: return "SIGTERM";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    }
    return "a signal";
}

std::vector<std::string> arguments(int argc, char** argv) {
    // argc can be 0, and then argv + 1 would lie beyond the end of the range.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

void attach_parent_console() {}

void prepare_console() {}

}  // namespace zox::host
