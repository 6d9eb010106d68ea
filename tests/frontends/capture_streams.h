// The capture's output streams in tests: standard output and error caught in temporary
// files, with the video module looked for in the build folder.
#pragma once

#include <cstdio>
#include <string>

#include "frontends/capture/run.h"

namespace zox::frontends_testing {

struct Streams {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ~Streams() {
        std::fclose(out);
        std::fclose(err);
    }
    capture::CaptureIo io() const {
        capture::CaptureIo io;
        io.out = out;
        io.err = err;
        io.video_module_dirs = {ZOX_BUILD_DIR};
        return io;
    }
    static std::string text(std::FILE* f) {
        std::fflush(f);
        std::rewind(f);
        std::string s;
        for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
        return s;
    }
};

}  // namespace zox::frontends_testing
