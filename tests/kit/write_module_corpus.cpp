// write_module_corpus DIR: writes the crafted hostile modules (crafted_modules.h) and a few
// well-formed ones into DIR, as the module fuzzer's starting corpus.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "kit/crafted_modules.h"
#include "kit/test_modules.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_module_corpus DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    auto write = [&dir](const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    for (const kit_tests::CraftedModule& m : kit_tests::crafted_modules()) write(m.name, m.bytes);
    write("PLAIN.MOD", kit_tests::Mod{{0, 1}, {kit_tests::beat(), kit_tests::beat(3)}}.bytes());
    write("PLAIN.S3M", kit_tests::s3m(4, 3));
    write("NONE.S3M", kit_tests::s3m(0, 1));
    return 0;
}
