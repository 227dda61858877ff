// libswscale over the primitives' pictures, without reading or writing
// outside them: its vector code reads and writes whole registers past the end
// of a row, so the source rows at the highest addresses (where reading on
// would leave the picture) are read from padded copies, and the result goes
// into a padded picture of the runner's own and is copied out row by row as
// libswscale finishes it. The other source rows are read in place: their
// reads past the row end stay inside the picture and never reach the result.
// Contexts are kept per size, format and flags, and made again after a new
// processor-type selection. Not thread-safe.
#pragma once

#include <array>
#include <memory>

#include "mediakit/image_picture.h"

struct SwsContext;

namespace mediakit {

// libswscale's flags for an interpolation code (linear for an unknown one).
int SwsInterpolationFlags(int interpolation);

class SwsRunner {
 public:
  SwsRunner() = default;
  ~SwsRunner();
  SwsRunner(const SwsRunner&) = delete;
  SwsRunner& operator=(const SwsRunner&) = delete;

  // Converts and scales `in` into `out` (layouts and sizes each side's own);
  // false when libswscale refuses the pair or memory runs out.
  bool Run(const Picture& in, const Picture& out, int flags);

 private:
  struct Cached {
    SwsContext* context = nullptr;
    std::array<int, 7> key{};
    unsigned selection = 0;
    unsigned lastUse = 0;
  };
  struct Padded {
    std::unique_ptr<BYTE[]> memory;
    size_t bytes = 0;
    BYTE* Get(size_t size);
  };

  SwsContext* ContextFor(const Picture& in, const Picture& out, int flags);

  std::array<Cached, 4> cache_{};
  unsigned uses_ = 0;
  Padded sourceRows_;
  Padded result_;
};

}  // namespace mediakit
