// The scene finder as a child process on POSIX hosts: a fork of this process, which has the
// show's code and state already, reporting down a pipe (show_scenes.h).
#include "frontends/common/show_scenes.h"
#include "frontends/common/scene_report.h"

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
#include <stdexcept>

namespace zox {

namespace {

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

// A fork is the finder already: no process is started as one.
int scene_finder_child(int, char**, const std::function<void()>&) { return -1; }

bool SceneTableProcess::start(const std::filesystem::path& data_dir, const std::function<void()>& program,
                              std::string& error) {
    if (pid_ >= 0) {
        error = "already started";
        return false;
    }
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
        // The child: the show once, unheard, and its table down the pipe. It leaves with
        // _exit, so nothing of the parent's (buffered output, exit handlers) runs twice.
        close(fds[0]);
#ifdef __linux__
        prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
        if (getppid() != parent) _exit(1);
        // Ctrl+C on the terminal is for the parent, which ends; the child goes with it.
        signal(SIGINT, SIG_IGN);
        setpriority(PRIO_PROCESS, 0, 5);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            close(null);
        }
        bool ok = false;
        try {
            ok = write_all(fds[1], encode_scene_report(make_scene_table(data_dir, program)));
        } catch (...) {
        }
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    pid_ = pid;
    table_ = promise_.get_future().share();
    reader_ = std::thread([this, fd = fds[0]] { read_result(fd); });
    return true;
}

void SceneTableProcess::read_result(int fd) {
    std::string got;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    int status = 0;
    {
        std::lock_guard lock(mutex_);
        while (waitpid(static_cast<pid_t>(pid_), &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }
    SceneTable t;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && decode_scene_report(got, t)) {
        promise_.set_value(std::move(t));
        return;
    }
    const std::string why = WIFSIGNALED(status) ? std::string("the run that makes it was killed by signal ") +
                                                      std::to_string(WTERMSIG(status))
                                                : std::string("the run that makes it failed");
    promise_.set_exception(std::make_exception_ptr(std::runtime_error(why)));
}

SceneTableProcess::~SceneTableProcess() {
    if (pid_ < 0) return;
    {
        std::lock_guard lock(mutex_);
        if (!reaped_) kill(static_cast<pid_t>(pid_), SIGKILL);
    }
    reader_.join();
}

}  // namespace zox
