// The interpolation codes the scaling calls of the chain and the image
// primitives take.
#pragma once

namespace mediakit {

enum Interpolation : int {
  kNearestNeighbour = 1,
  kLinear = 2,
  kCubic = 4,
  kSuperSampling = 8,
  kLanczos = 16,
};

}  // namespace mediakit
