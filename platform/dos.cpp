// The DOS program's view of the machine (dos.h), on the machine that runs it.
#include "platform/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos_testing.h"
#include "platform/machine.h"
#include "platform/machine_access.h"
#include "platform/textmode.h"
#include "platform/vga.h"

using zox::current_machine;
using zox::Machine;

namespace {

bool is_vga_port(uint16_t port) { return port >= 0x3C0 && port <= 0x3DF; }

}  // namespace

// An open file: its descriptor and a small window of what comes next.
struct DosFile {
    int fd = -1;
    uint64_t length = 0;
    static constexpr size_t kBufferBytes = 16 * 1024;
    std::unique_ptr<uint8_t[]> buffer{new uint8_t[kBufferBytes]};  // [pos, end) is what was read
    size_t pos = 0;  // next byte in buffer
    size_t end = 0;  // bytes in buffer
    bool exhausted = false;
};

namespace {

// One read of `port`; `charge` is how the read is paid for (it may throw or not).
template <typename Charge>
uint8_t read_port(Machine& m, uint16_t port, Charge&& charge_time) {
    const int64_t cost = m.config().costs.port_ns;
    if (port == 0x3DA) {
        const int64_t now = m.now_ns();
        const uint8_t v = m.vga().port_read(port, now);
        int64_t charge = cost;
        zox::detail::StatusPoll& last = zox::detail::MachineAccess::status_poll(m);
        if (m.config().fold_idle_polls && cost > 0 && last.done_at == now && last.value == v) {
            // The reads from here to the change of the retrace bit would all return v:
            // charge them all at once, so the next read is the first to see the change.
            const int64_t change = zox::Vga::next_retrace_change(now);
            const int64_t polls = (change - now + cost - 1) / cost;
            if (polls > 1) charge = polls * cost;
        }
        charge_time(charge);
        last = {m.now_ns(), v};
        return v;
    }
    const uint8_t v = is_vga_port(port) ? m.vga().port_read(port, m.now_ns()) : 0xFF;
    charge_time(cost);
    return v;
}

}  // namespace

uint8_t inportb(uint16_t port) {
    Machine& m = current_machine();
    return read_port(m, port, [&m](int64_t ns) { m.advance(ns); });
}

uint8_t inportb_quietly(uint16_t port) noexcept {
    Machine& m = current_machine();
    if (m.stop_pending()) return 0;
    const uint8_t v = read_port(m, port, [&m](int64_t ns) { m.advance_quietly(ns); });
    return m.stop_pending() ? 0 : v;
}

bool dos_stop_pending() noexcept { return zox::machine_running() && current_machine().stop_pending(); }

void outport(uint16_t port, uint16_t value) {
    outportb(port, static_cast<uint8_t>(value & 0xFF));
    outportb(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

void (*zox::detail::g_video_byte_watch)(bool write) = nullptr;

void zox::dos_testing::watch_video_bytes(void (*hook)(bool write)) { detail::g_video_byte_watch = hook; }

void zox::detail::poke_a000_slow(Machine& m, uint16_t offset, uint8_t value) {
    if (g_video_byte_watch) g_video_byte_watch(true);
    m.vga().write(offset, value);
    m.advance(m.config().costs.video_byte_ns);
}

uint8_t zox::detail::peek_a000_slow(Machine& m, uint16_t offset) {
    if (g_video_byte_watch) g_video_byte_watch(false);
    const uint8_t v = m.vga().read(offset);
    m.advance(m.config().costs.video_byte_ns);
    return v;
}

namespace {

// Runs a block access of `count` bytes in pieces that end at retrace starts, so that a
// frame scanned in the middle of a copy shows exactly the bytes written before it.
template <typename Body>
void video_block(uint32_t count, Body&& body) {
    Machine& m = current_machine();
    const int64_t cost = m.config().costs.video_byte_ns;
    uint32_t done = 0;
    while (done < count) {
        uint32_t k = count - done;
        if (cost > 0) {
            const int64_t until = m.next_retrace_ns() - m.now_ns();
            const int64_t before = until <= 0 ? 1 : (until + cost - 1) / cost;
            if (before < static_cast<int64_t>(k)) k = static_cast<uint32_t>(before);
        }
        body(done, k);
        done += k;
        m.advance(static_cast<int64_t>(k) * cost);
    }
}

}  // namespace

void copy_to_a000(uint16_t offset, const uint8_t* source, uint32_t count) {
    zox::Vga& vga = current_machine().vga();
    video_block(count, [&](uint32_t from, uint32_t k) { vga.write_block(static_cast<uint16_t>(offset + from), source + from, k); });
}

void fill_a000(uint16_t offset, uint8_t value, uint32_t count) {
    zox::Vga& vga = current_machine().vga();
    video_block(count, [&](uint32_t from, uint32_t k) { vga.fill_block(static_cast<uint16_t>(offset + from), value, k); });
}

void bios_set_mode(uint8_t mode) {
    Machine& m = current_machine();
    m.vga().set_bios_mode(mode, m.text());
    if (m.listener()) m.listener()->on_mode_set(m, m.vga().bios_mode());
    m.advance(m.config().costs.mode_set_ns);
}

namespace {

// Opens `path` if it names a regular file. The open does not wait for a writer (a FIFO that
// turns up between the look and the open is refused too), and the descriptor blocks again
// for the reads.
int open_regular(const std::filesystem::path& path, uint64_t* length) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *length = static_cast<uint64_t>(st.st_size);
    return fd;
}

bool same_name_ignoring_case(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Refills the window; false at the end of the file (or on a read error, which ends it too).
bool refill(DosFile* f) {
    if (f->exhausted) return false;
    for (;;) {
        const ssize_t n = ::read(f->fd, f->buffer.get(), DosFile::kBufferBytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            f->exhausted = true;
            return false;
        }
        f->pos = 0;
        f->end = static_cast<size_t>(n);
        return true;
    }
}

}  // namespace

int zox::open_data_file(const std::filesystem::path& dir, const char* name, uint64_t* length) {
    if (!name || !*name || !length) return -1;
    int fd = open_regular(dir / name, length);
    if (fd >= 0) return fd;
    // DOS names know no case: find the file whatever case the host gave it.
    std::error_code ec;
    const std::string want = name;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (!same_name_ignoring_case(entry.path().filename().string(), want)) continue;
        fd = open_regular(entry.path(), length);
        if (fd >= 0) return fd;
    }
    return -1;
}

bool zox::read_data_file(const std::filesystem::path& dir, const char* name, uint64_t max_bytes,
                         std::vector<uint8_t>* bytes) {
    if (!bytes) return false;
    bytes->clear();
    uint64_t length = 0;
    const int fd = open_data_file(dir, name, &length);
    if (fd < 0) return false;
    bool ok = length <= max_bytes;
    if (ok) {
        bytes->resize(static_cast<size_t>(length));
        size_t got = 0;
        while (got < bytes->size()) {
            const ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        bytes->resize(got);
    }
    ::close(fd);
    return ok;
}

DosFile* dos_fopen(const char* name) {
    Machine& m = current_machine();
    DosFile* file = nullptr;
    uint64_t length = 0;
    const int fd = zox::open_data_file(m.config().current_dir, name, &length);
    if (fd >= 0) {
        file = new DosFile;
        file->fd = fd;
        file->length = length;
    }
    if (m.listener() && name) m.listener()->on_file_open(m, name, file != nullptr);
    return file;
}

int dos_fgetc(DosFile* file) {
    if (!file) return -1;
    if (file->pos >= file->end && !refill(file)) return -1;
    Machine& m = current_machine();
    if (m.config().costs.file_byte_ns) m.advance(m.config().costs.file_byte_ns);
    return file->buffer[file->pos++];
}

size_t dos_fread(DosFile* file, uint8_t* buffer, size_t count) {
    if (!file || !buffer) return 0;
    size_t done = 0;
    while (done < count) {
        if (file->pos >= file->end && !refill(file)) break;
        const size_t k = std::min(count - done, file->end - file->pos);
        std::memcpy(buffer + done, file->buffer.get() + file->pos, k);
        file->pos += k;
        done += k;
    }
    Machine& m = current_machine();
    if (m.config().costs.file_byte_ns && done) m.advance(static_cast<int64_t>(done) * m.config().costs.file_byte_ns);
    return done;
}

uint64_t dos_filelength(DosFile* file) { return file ? file->length : 0; }

void dos_fclose(DosFile* file) {
    if (!file) return;
    ::close(file->fd);
    delete file;
}

void dos_write(int stream, const char* text) {
    if (!text) return;
    Machine& m = current_machine();
    const std::string_view bytes(text);
    m.text().write(bytes);
    const std::string utf8 = zox::cp437_to_utf8(bytes);
    if (m.listener()) m.listener()->on_console(m, stream == dos_stderr ? 2 : 1, utf8);
    if (m.echo_console()) {
        std::FILE* host = stream == dos_stderr ? stderr : stdout;
        std::fwrite(utf8.data(), 1, utf8.size(), host);
        std::fflush(host);
    }
}

void dos_clrscr() {
    Machine& m = current_machine();
    m.text().clear();
    if (m.listener()) m.listener()->on_clear_screen(m);
    if (m.echo_console() && isatty(STDOUT_FILENO)) {
        std::fputs("\x1b[H\x1b[2J", stdout);
        std::fflush(stdout);
    }
}

void dos_scene(const char* name) {
    if (name) current_machine().announce_scene(name);
}

void dos_exit(int status) { zox::detail::MachineAccess::exit_program(current_machine(), status); }

void dos_abort() {
    dos_write(dos_stderr, "Abnormal program termination\n");
    dos_exit(3);
}
