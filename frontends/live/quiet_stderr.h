// The system's libraries print their probing (no Wayland socket, no ALSA card) straight to
// standard error. While SDL looks for a screen or a sound device that noise is held back,
// and SDL_GetError() says what went wrong instead.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace zox::live {

class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietStderr() { restore(); }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

    // Standard error is the program's own again (for a message of its own).
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

private:
    int saved_ = -1;
};

}  // namespace zox::live
