/*
 * Writes a capture as a PNG through stb, refusing an empty one; rows are width * 3 bytes,
 * unpadded.
 */
#include "support/x11/screenshot.h"

#include <stb/stb_image_write.h>

namespace zk::e2e {

bool Screenshot::save_png(const std::filesystem::path& file) const {
  if (empty()) return false;
  static_assert(sizeof(Rgb) == 3, "pixels must be packed RGB for the PNG writer");
  return stbi_write_png(file.c_str(), width, height, 3, pixels.data(), width * 3) != 0;
}

}  // namespace zk::e2e
