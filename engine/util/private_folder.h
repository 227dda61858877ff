// The engine's private folder for the files it writes on its own (its log,
// graph dumps, downloads): a folder of the user's, mode 0700, so no other
// user can read them or plant a file under a name the engine writes.
#pragma once

#include <string>

namespace engine {

// "$XDG_RUNTIME_DIR/orvantis/", else "$XDG_CACHE_HOME/orvantis/", else
// "$HOME/.cache/orvantis/" (with the final separator), created with mode 0700
// when missing and put back to 0700 when found with more rights. Empty when
// no such folder can be made or the path is not a folder of this user.
std::wstring EnginePrivateFolder();

// A file name built from outside text (a device, filter or connection name)
// made safe to join to a folder: separators ('/' and '\\'), ".." and control
// characters become '_'.
std::wstring SafeFileName(const std::wstring& name);

}  // namespace engine
