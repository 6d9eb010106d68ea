// Screenshots of the live window: the frame on screen at its native size, as PNG.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zox::live {

// Writes `rgb` (width * height * 3 bytes) as `dir`/zoxmulb-0001.png, taking the first number
// whose file does not exist yet (never overwriting one), and returns the path written. On a
// failure, `error` says what went wrong and no file is left behind.
std::optional<std::filesystem::path> save_screenshot(const std::filesystem::path& dir, int width, int height,
                                                     const uint8_t* rgb, std::string& error);

}  // namespace zox::live
