// Picture files for tests: a private folder that goes away with the object, and pictures
// made from a pixel function and a palette function.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "tools/common/zoxfile.h"

namespace zox::testing {

// A folder of its own under the system's temporary folder, removed with the object.
class PictureDir {
public:
    PictureDir();
    ~PictureDir();
    PictureDir(const PictureDir&) = delete;
    PictureDir& operator=(const PictureDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `picture` as `name` in the show's picture format.
    void write(const std::string& name, const zoxfile::Picture& picture) const;

private:
    std::filesystem::path path_;
};

// A width x height picture with pixel(x, y) and palette entry i = colour(i) (8-bit RGB).
zoxfile::Picture make_picture(int width, int height, const std::function<uint8_t(int x, int y)>& pixel,
                              const std::function<std::array<uint8_t, 3>(int i)>& colour);

}  // namespace zox::testing
