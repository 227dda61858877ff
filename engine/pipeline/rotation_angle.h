// The angle the rotation filter takes for an angle in degrees: 90, 180 or 270
// for the quarter that holds it (1..90 gives 90), 0 for 0, negative angles
// and angles above 270.
#pragma once

namespace engine {

int RotationAngle(int degrees);

}  // namespace engine
