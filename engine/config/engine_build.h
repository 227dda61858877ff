// The engine's build number: the control reports it as its version and the
// release check compares the builds it is offered with it.
#pragma once

namespace engine {

inline constexpr int kEngineBuildNumber = 3772;

}  // namespace engine
