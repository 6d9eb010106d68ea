/*
 * Runs a function in a forked child and brings the string it returns back through a pipe. After
 * start_show_child the parent holds the read end and calls read_show_child again and again until
 * it returns false, or end_show_child to stop early. Both ways out close the pipe, reap the
 * process and set the fields to -1, so a later end_show_child does nothing.
 */
#include "frontends/common/show_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstring>

namespace zox {

namespace {

// A pipe may take only part of a long string, so writing goes on from `done`.
bool write_all(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool start_show_child(const std::function<std::string()>& make, ShowChild& child, std::string& error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
#ifdef __linux__
        prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
        // If the parent ended before prctl took effect, no death signal would come; a changed
        // parent id shows that case.
        if (getppid() != parent) _exit(1);
        signal(SIGINT, SIG_IGN);
        setpriority(PRIO_PROCESS, 0, 5);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            close(null);
        }
        bool ok = false;
        // An exception must not unwind into the child's copy of the caller's stack; it becomes
        // exit status 1.
        try {
            ok = write_all(fds[1], make());
        } catch (...) {
        }
        _exit(ok ? 0 : 1);
    }
    // The reader sees the end of the pipe only when no write end is open, the parent's own
    // included.
    close(fds[1]);
    child.pid = pid;
    child.fd = fds[0];
    return true;
}

bool read_show_child(ShowChild& child, std::string& out) {
    if (child.fd < 0) return false;
    fcntl(child.fd, F_SETFL, fcntl(child.fd, F_GETFL) | O_NONBLOCK);
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = read(child.fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        // The end (or a broken pipe): what came is kept.
        close(child.fd);
        child.fd = -1;
        while (child.pid >= 0 && waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        child.pid = -1;
        return false;
    }
}

void end_show_child(ShowChild& child) {
    if (child.fd >= 0) close(child.fd);
    child.fd = -1;
    if (child.pid >= 0) {
        // The child is not reaped yet, so its id cannot have passed to another process.
        kill(child.pid, SIGKILL);
        while (waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    child.pid = -1;
}

}  // namespace zox
