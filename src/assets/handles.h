// Handles to assets: what components hold to name an image or a texture atlas,
// without pulling in the asset server.
#pragma once

#include <cstdint>

namespace zk {

struct ImageHandle {
  uint32_t id = 0;  // 0: no image
  bool valid() const { return id != 0; }
  friend constexpr bool operator==(ImageHandle, ImageHandle) = default;
};

struct AtlasHandle {
  uint32_t id = 0;  // 0: no atlas
  bool valid() const { return id != 0; }
  friend constexpr bool operator==(AtlasHandle, AtlasHandle) = default;
};

}  // namespace zk
