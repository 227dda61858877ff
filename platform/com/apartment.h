// Which threads may create objects: the apartment state behind CoInitializeEx.
#pragma once

namespace com {

// True when the calling thread called CoInitialize(Ex), or when any thread of
// the process holds a multithreaded apartment (which uninitialised threads share).
bool ThreadMayCreateObjects();

}  // namespace com
