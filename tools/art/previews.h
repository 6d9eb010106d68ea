// PNG previews of the show's pictures, as the scenes put them on screen.
#pragma once

#include <filesystem>
#include <vector>

#include "tools/art/art.h"

namespace art {

// Writes one preview per picture and the views of the scenes that show a picture under a
// changed palette: the shield's backdrop at the start of its scene and under the plasma's
// cycling colours, the torus's backdrop with its shading ramp, the web on the empty screen
// and the end scroller's roll.
void write_previews(const std::vector<Named>& pictures, const std::filesystem::path& dir);

}  // namespace art
