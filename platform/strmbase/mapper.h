// Filter registration: merits, the registration records of filters and pins
// (also the setup data of the class-factory templates) and IFilterMapper2,
// which keeps them in the registry store for intelligent connect.
#pragma once

#include "com/unknown.h"
#include "winbase/guid.h"
#include "winbase/types.h"

struct IMoniker;
struct IEnumMoniker;

// Merits: intelligent connect tries filters in falling merit and never those
// at MERIT_DO_NOT_USE or below.
inline constexpr DWORD MERIT_PREFERRED = 0x800000;
inline constexpr DWORD MERIT_NORMAL = 0x600000;
inline constexpr DWORD MERIT_UNLIKELY = 0x400000;
inline constexpr DWORD MERIT_DO_NOT_USE = 0x200000;
inline constexpr DWORD MERIT_SW_COMPRESSOR = 0x100000;
inline constexpr DWORD MERIT_HW_COMPRESSOR = 0x100050;

// A major type and subtype a pin offers or accepts; null or GUID_NULL means any.
struct REGPINTYPES {
  const CLSID* clsMajorType;
  const CLSID* clsMinorType;
};
using AMOVIESETUP_MEDIATYPE = REGPINTYPES;

// A pin of REGFILTER2 version 1 (and of a template's setup data).
struct REGFILTERPINS {
  LPCWSTR strName;
  BOOL bRendered;  // an input pin that renders its stream
  BOOL bOutput;
  BOOL bZero;  // the filter may have none of this pin
  BOOL bMany;  // the filter may create several of this pin
  const CLSID* clsConnectsToFilter;
  LPCWSTR strConnectsToPin;
  UINT nMediaTypes;
  const REGPINTYPES* lpMediaType;
};
using AMOVIESETUP_PIN = REGFILTERPINS;

struct REGPINMEDIUM {
  CLSID clsMedium;
  DWORD dw1;
  DWORD dw2;
};

// REGFILTERPINS2::dwFlags.
inline constexpr DWORD REG_PINFLAG_B_ZERO = 0x1;
inline constexpr DWORD REG_PINFLAG_B_RENDERER = 0x2;
inline constexpr DWORD REG_PINFLAG_B_MANY = 0x4;
inline constexpr DWORD REG_PINFLAG_B_OUTPUT = 0x8;

// A pin of REGFILTER2 version 2.
struct REGFILTERPINS2 {
  DWORD dwFlags;
  UINT cInstances;
  UINT nMediaTypes;
  const REGPINTYPES* lpMediaType;
  UINT nMediums;
  const REGPINMEDIUM* lpMedium;
  const CLSID* clsPinCategory;
};

// A filter's registration: dwVersion 1 uses cPins/rgPins, 2 uses cPins2/rgPins2.
struct REGFILTER2 {
  DWORD dwVersion;
  DWORD dwMerit;
  union {
    struct {
      ULONG cPins;
      const REGFILTERPINS* rgPins;
    };
    struct {
      ULONG cPins2;
      const REGFILTERPINS2* rgPins2;
    };
  };
};

// Setup data of a filter in a module's class-factory template table.
struct AMOVIESETUP_FILTER {
  const CLSID* clsID;
  LPCWSTR strName;
  DWORD dwMerit;
  UINT nPins;
  const AMOVIESETUP_PIN* lpPin;
};

ORVA_INTERFACE(IFilterMapper2, "B79BB0B0-33C1-11D1-ABE1-00A0C905F375") : public IUnknown {
  virtual HRESULT CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) = 0;
  // A null category means CLSID_LegacyAmFilterCategory; a null instance the filter's CLSID text.
  virtual HRESULT UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) = 0;
  // ppMoniker may be null (no moniker wanted).
  virtual HRESULT RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker, const CLSID* category,
                                 LPCOLESTR instance, const REGFILTER2* data) = 0;
  // Input and output types are arrays of (major type, subtype) pairs: 2 * count GUIDs.
  // Filters come in falling merit; only those whose merit is at least `merit`.
  virtual HRESULT EnumMatchingFilters(IEnumMoniker** enumerator, DWORD flags, BOOL exactMatch, DWORD merit,
                                      BOOL inputNeeded, DWORD inputTypeCount, const GUID* inputTypes,
                                      const REGPINMEDIUM* inputMedium, const CLSID* inputPinCategory, BOOL render,
                                      BOOL outputNeeded, DWORD outputTypeCount, const GUID* outputTypes,
                                      const REGPINMEDIUM* outputMedium, const CLSID* outputPinCategory) = 0;
};
