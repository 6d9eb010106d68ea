// mklogo OUT.cpp [--fonts DIR] [--preview DIR]: writes the intro's logo as a C++ source.
#include <cstdio>
#include <exception>
#include <string>

#include "tools/art/art.h"

int main(int argc, char** argv) {
    std::string out, preview;
    std::filesystem::path fonts_dir = art::default_font_dir();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--fonts" && i + 1 < argc) {
            fonts_dir = argv[++i];
        } else if (a == "--preview" && i + 1 < argc) {
            preview = argv[++i];
        } else if (out.empty() && !a.empty() && a[0] != '-') {
            out = a;
        } else {
            std::fprintf(stderr, "usage: mklogo OUT.cpp [--fonts DIR] [--preview DIR]\n");
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "usage: mklogo OUT.cpp [--fonts DIR] [--preview DIR]\n");
        return 2;
    }
    try {
        const art::Fonts fonts(fonts_dir);
        const art::Logo logo = art::make_logo(fonts);
        const auto packed = art::pack_logo(logo.image);
        const std::string src = art::logo_source(packed, logo.palette);
        zoxfile::write_bytes(out, std::vector<uint8_t>(src.begin(), src.end()));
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
