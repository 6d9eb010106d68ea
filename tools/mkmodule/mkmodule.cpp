// mkmodule OUT: writes the show's music module.
#include <cstdio>
#include <exception>

#include "tools/common/zoxfile.h"
#include "tools/mkmodule/module.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkmodule OUT.ZOX\n");
        return 2;
    }
    try {
        zoxfile::write_bytes(argv[1], zoxmod::make_module_file());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkmodule: %s\n", e.what());
        return 1;
    }
    return 0;
}
