/*
 * Calls each picture's painter in turn with the shared fonts and gathers the results in one list,
 * the scroller's two halves coming last from a single call.
 */
#include "tools/art/art.h"

namespace art {

std::vector<Named> all_pictures(const Fonts& fonts) {
    std::vector<Named> out;
    out.push_back(cube_textures(fonts));
    out.push_back(shield_backdrop(fonts));
    out.push_back(shield_faces(fonts));
    out.push_back(showpiece_one(fonts));
    out.push_back(web_texture(fonts));
    out.push_back(torus_backdrop(fonts));
    out.push_back(showpiece_two(fonts));
    auto scroll = scroller_pictures(fonts);
    out.push_back(std::move(scroll.first));
    out.push_back(std::move(scroll.second));
    return out;
}

}  // namespace art
