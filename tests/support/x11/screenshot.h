// A captured image of a window or the screen: 8-bit RGB, row by row from the top.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace zk::e2e {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend constexpr bool operator==(Rgb, Rgb) = default;
};

struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;

  // Black outside the image (an empty capture included), which no test expects.
  Rgb at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    return pixels[size_t(y) * size_t(width) + size_t(x)];
  }
  bool empty() const { return pixels.empty(); }
  bool save_png(const std::filesystem::path& file) const;
};

}  // namespace zk::e2e
