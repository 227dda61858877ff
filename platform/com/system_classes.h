// The registration of the platform's own classes (the filter graph manager,
// the capture graph builder, the device enumerator, the system filters): the
// platform library that serves each. It is installed with the platform, like
// the registrations a system ships, rather than written to the registry store,
// so every process and every user finds these classes. CoCreateInstance loads
// the library on demand: a module creates them without linking it.
#pragma once

#include <span>

#include "winbase/guid.h"

namespace com {

struct SystemClass {
  CLSID clsid;
  const wchar_t* library;  // file name, installed beside libcom.so
};

// Every class a platform library adds to the built-in table (builtin_classes.h)
// is listed here, so it can be created before its library is loaded.
std::span<const SystemClass> SystemClasses();

// The library of one of them; null for any other class.
const wchar_t* SystemClassLibrary(REFCLSID clsid);

}  // namespace com
