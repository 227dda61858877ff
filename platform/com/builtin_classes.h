// Classes built into the platform's own shared libraries (the filter graph
// manager, the filter mapper, ...). A library adds its classes when it is
// loaded, and CoGetClassObject finds them before it looks in the registry, as
// the system's own classes are always present. Before the library is loaded,
// the platform's registration (system_classes.h) names the library to load.
#pragma once

#include <span>

#include "com/classfactory.h"

namespace com {

// Adds classes to the process-wide table; an entry for a CLSID already there
// replaces it. Any thread may call, also from a library's load-time code.
void RegisterBuiltinClasses(std::span<const ClassEntry> classes);
// Takes classes out of the table again (tests that add classes of their own).
void RemoveBuiltinClasses(std::span<const ClassEntry> classes);

// The class object of a built-in class, asked for `iid`;
// REGDB_E_CLASSNOTREG when the class is not built in.
HRESULT GetBuiltinClassObject(REFCLSID clsid, REFIID iid, void** object);

}  // namespace com
