// mkart OUTDIR [--fonts DIR] [--preview DIR]: paints MULBA000.ZOX .. MULBA008.ZOX.
#include <cstdio>
#include <exception>
#include <string>

#include "tools/art/art.h"
#include "tools/art/previews.h"

int main(int argc, char** argv) {
    art::GeneratorArgs args;
    // A bad command line exits with 2, a failure while painting or writing with 1.
    if (!art::parse_generator_args(argc, argv, "mkart", "OUTDIR", args)) return 2;
    const std::string& out = args.out;
    const std::string& preview = args.preview;
    try {
        const art::Fonts fonts(args.fonts_dir);
        // Every picture is painted before the directory is made, so a failure in painting leaves
        // the output untouched, while a failed write leaves the files written before it in place.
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
