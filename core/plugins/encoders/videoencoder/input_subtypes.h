// The raw video formats an encoder filter accepts, listed once: the module
// registers its input pin with the list and the filter checks offered media
// types against the same list.
#pragma once

#include <iterator>

#include "strmbase/mapper.h"

template <std::size_t N>
bool IsListedInputSubtype(const REGPINTYPES (&types)[N], const GUID& subtype) {
  for (const REGPINTYPES& type : types) {
    if (subtype == *type.clsMinorType) return true;
  }
  return false;
}
