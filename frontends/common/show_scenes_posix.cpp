// The scene finder as a child process on POSIX hosts: a fork of this process, which has the
// show's code and state already, reporting down a pipe (show_scenes.h, show_child.h).
#include "frontends/common/show_scenes.h"
#include "frontends/common/scene_report.h"
#include "frontends/common/show_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace zox {

// A fork is the finder already: no process is started as one.
int scene_finder_child(int, char**, const std::function<void()>&) { return -1; }

bool SceneTableProcess::start(const std::filesystem::path& data_dir, const std::function<void()>& program,
                              std::string& error) {
    if (pid_ >= 0) {
        error = "already started";
        return false;
    }
    // The child: the show once, unheard, and its table down the pipe (show_child.h).
    ShowChild child;
    if (!start_show_child([&] { return encode_scene_report(make_scene_table(data_dir, program)); }, child, error))
        return false;
    pid_ = child.pid;
    table_ = promise_.get_future().share();
    reader_ = std::thread([this, fd = child.fd] { read_result(fd); });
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
