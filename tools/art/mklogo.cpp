// mklogo OUT.cpp [--fonts DIR] [--preview DIR]: writes the intro's logo as a C++ source.
#include <cstdio>
#include <exception>
#include <string>

#include "tools/art/art.h"

int main(int argc, char** argv) {
    art::GeneratorArgs args;
    if (!art::parse_generator_args(argc, argv, "mklogo", "OUT.cpp", args)) return 2;
    const std::string& out = args.out;
    const std::string& preview = args.preview;
    try {
        const art::Fonts fonts(args.fonts_dir);
        const art::Logo logo = art::make_logo(fonts);
        // Throws when the packed logo exceeds 65536 bytes, the size of the array in the generated
        // source; as this comes before the write, an existing output file then stays as it was.
        const auto packed = art::pack_logo(logo.image);
        const std::string src = art::logo_source(packed, logo.palette);
        zoxfile::write_bytes(out, std::vector<uint8_t>(src.begin(), src.end()));
        // The preview comes after the source is written, so a failure here returns 1 with the
        // source already in place.
        if (!preview.empty()) {
            std::filesystem::create_directories(preview);
            art::write_png(std::filesystem::path(preview) / "logo.png", logo.image, logo.palette, 2, 2.4);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mklogo: %s\n", e.what());
        return 1;
    }
    return 0;
}
