// ICodecAPI: the property interface of codecs and writers. A property is a
// GUID; its value travels as a VARIANT.
#pragma once

#include "com/unknown.h"
#include "com/variant.h"

// The settings stream of GetAllSettings and friends; its methods are declared
// where a stream is implemented.
struct IStream;

ORVA_INTERFACE(ICodecAPI, "901DB4C7-31CE-41A2-85DC-8FA0BF41B8DA") : public IUnknown {
  virtual HRESULT IsSupported(const GUID* api) = 0;
  virtual HRESULT IsModifiable(const GUID* api) = 0;
  virtual HRESULT GetParameterRange(const GUID* api, VARIANT* valueMin, VARIANT* valueMax, VARIANT* steppingDelta) = 0;
  virtual HRESULT GetParameterValues(const GUID* api, VARIANT** values, ULONG* valuesCount) = 0;
  virtual HRESULT GetDefaultValue(const GUID* api, VARIANT* value) = 0;
  virtual HRESULT GetValue(const GUID* api, VARIANT* value) = 0;
  virtual HRESULT SetValue(const GUID* api, VARIANT* value) = 0;
  virtual HRESULT RegisterForEvent(const GUID* api, LONG_PTR userData) = 0;
  virtual HRESULT UnregisterForEvent(const GUID* api) = 0;
  virtual HRESULT SetAllDefaults() = 0;
  virtual HRESULT SetValueWithNotify(const GUID* api, VARIANT* value, GUID** changedParams,
                                     ULONG* changedParamCount) = 0;
  virtual HRESULT SetAllDefaultsWithNotify(GUID** changedParams, ULONG* changedParamCount) = 0;
  virtual HRESULT GetAllSettings(IStream* stream) = 0;
  virtual HRESULT SetAllSettings(IStream* stream) = 0;
  virtual HRESULT SetAllSettingsWithNotify(IStream* stream, GUID** changedParams, ULONG* changedParamCount) = 0;
};
