// COM interfaces the writer filters share: the writer mode (live mode and
// audio delay) and the codec properties through which a host hands a writer
// its debug-log target.
#pragma once

#include "com/guidliteral.h"
#include "com/unknown.h"

// Live mode replaces video sample times by the tick clock and lifts the
// back-pressure on the upstream filter; the audio delay (ms) is added to the
// times of every audio packet.
ORVA_INTERFACE(ISinkMode, "DA8A3221-3C69-439C-9812-0E062CDC2AE1") : public IUnknown {
  virtual HRESULT SetLiveMode(BOOL live) = 0;
  virtual HRESULT SetAudioDelay(LONG milliseconds) = 0;
  virtual HRESULT GetLiveMode(BOOL* live) = 0;
  virtual HRESULT GetAudioDelay(LONG* milliseconds) = 0;
};

// Properties of a writer, each named by a GUID; `value` points to the
// property's value, whose type the property defines.
ORVA_INTERFACE(ICodecProp, "0F817204-82C8-4C12-884A-F45FB2F33A6E") : public IUnknown {
  virtual HRESULT SetProp(REFGUID property, void* value) = 0;
  virtual HRESULT GetProp(REFGUID property, void* value) = 0;
};

// The debug-log properties: a pointer to the log file handle, a pointer to a
// 32-bit level (0 to 9), and the COwnedLock that guards writes to that file.
inline constexpr GUID CODECPROP_LOG_HANDLE = com::GuidLiteral("{32CF15CB-14CF-4EB1-9427-CBA9DE3CC5CF}");
inline constexpr GUID CODECPROP_LOG_LEVEL = com::GuidLiteral("{4DD57566-8593-406B-9AAE-6CC89620A451}");
inline constexpr GUID CODECPROP_LOG_LOCK = com::GuidLiteral("{09325578-3A7A-4A68-8096-DAB678755142}");
