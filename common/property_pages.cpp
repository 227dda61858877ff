/*
 * Builds a one-page list; the count stays 0 until the block exists and holds the page.
 */
#include "common/property_pages.h"

#include "com/taskmem.h"

HRESULT GetSinglePropertyPage(REFCLSID page, CAUUID* pages) {
  if (!pages) return E_POINTER;
  pages->cElems = 0;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (!pages->pElems) return E_OUTOFMEMORY;
  pages->pElems[0] = page;
  pages->cElems = 1;
  return S_OK;
}
