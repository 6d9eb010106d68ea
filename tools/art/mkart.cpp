// mkart OUTDIR [--fonts DIR] [--preview DIR]: paints MULBA000.ZOX .. MULBA008.ZOX.
#include <cstdio>
#include <exception>
#include <string>

#include "tools/art/art.h"
#include "tools/art/previews.h"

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
            std::fprintf(stderr, "usage: mkart OUTDIR [--fonts DIR] [--preview DIR]\n");
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "usage: mkart OUTDIR [--fonts DIR] [--preview DIR]\n");
        return 2;
    }
    try {
        const art::Fonts fonts(fonts_dir);
        const auto pictures = art::all_pictures(fonts);
        std::filesystem::create_directories(out);
        for (const auto& p : pictures) {
            zoxfile::write_bytes(std::filesystem::path(out) / (p.name + ".ZOX"),
                                 zoxfile::encode_file(art::to_picture(p.image, p.palette)));
        }
        if (!preview.empty()) art::write_previews(pictures, preview);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkart: %s\n", e.what());
        return 1;
    }
    return 0;
}
