// Parent–child links. A child's Transform is relative to its parent.
#pragma once

#include "engine/entity.h"

#include <vector>

namespace zk {

struct Parent {
  Entity entity;
};

struct Children {
  std::vector<Entity> list;
};

}  // namespace zk
