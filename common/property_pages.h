// ISpecifyPropertyPages::GetPages for a filter with one property page.
#pragma once

#include "strmbase/stream_interfaces.h"

// Fills `pages` with the one page, in a CoTaskMemAlloc block the caller
// frees: E_POINTER for null, E_OUTOFMEMORY (no pages) when the block cannot
// be allocated.
HRESULT GetSinglePropertyPage(REFCLSID page, CAUUID* pages);
