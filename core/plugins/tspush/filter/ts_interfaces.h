// The MPEG-2 TS writer's class ids and the COM interfaces through which a
// host configures it: the destination and output mode (INetSink) and the
// PID layout and mux rate (IOrvaTsMapping). The writer also answers
// IFileSinkFilter, ICodecAPI (ts_properties.h) and ISpecifyPropertyPages.
#pragma once

#include "com/guidliteral.h"
#include "com/unknown.h"
#include "winbase/types.h"

inline constexpr CLSID CLSID_TSRenderer = com::GuidLiteral("{2C6E92AB-523E-4C90-8A01-394FC0FC273C}");
inline constexpr CLSID CLSID_TSRendererPropertyPage = com::GuidLiteral("{F6D99138-64FC-4954-94F6-7601AF36CB7A}");

// Destination, output mode and local interface of a network writer. Texts
// handed out come back CoTaskMemAlloc'ed.
ORVA_INTERFACE(INetSink, "A4F3C2AC-18F7-4113-92FD-4042BD7279AC") : public IUnknown {
  // A file name, or "udp://host:port"; a port other than 0 is taken first.
  // E_INVALIDARG for a destination over 1023 characters.
  virtual HRESULT SetDest(LPCWSTR destination, LONG port) = 0;
  // 0 elementary stream (video over UDP), 1 transport stream; only while stopped.
  virtual HRESULT SetMode(LONG mode) = 0;
  // Copies the destination into `buffer` of `length` characters (terminated).
  virtual HRESULT GetDest(LPWSTR buffer, LONG length, LONG * port) = 0;
  virtual HRESULT GetMode(LONG * mode) = 0;
  virtual HRESULT GetNumOfAvailableInterfaces(LONG * count) = 0;
  virtual HRESULT GetInterfaceAddress(LPWSTR * address, LONG index) = 0;
  virtual HRESULT GetInterface(LPWSTR * address) = 0;
  // A dotted IPv4 address of at most 16 characters; "0.0.0.0": any interface.
  virtual HRESULT SetInterface(LPCWSTR address) = 0;
};

// The PIDs, transport stream id and program number of the program, and the mux rate.
ORVA_INTERFACE(IOrvaTsMapping, "8330BC57-120A-4B2E-9A5D-A6F97C64B224") : public IUnknown {
  virtual HRESULT GetOrvaTsMapping(LONG * pmtPid, LONG * videoPid, LONG * audioPid, LONG * transportStreamId,
                                   LONG * programNumber) = 0;
  // PIDs within 48 to 8175, all different; E_INVALIDARG with nothing stored otherwise.
  virtual HRESULT SetOrvaTsMapping(LONG pmtPid, LONG videoPid, LONG audioPid, LONG transportStreamId,
                                   LONG programNumber) = 0;
  // The five values again from the registry (or their defaults).
  virtual HRESULT LoadOrvaTsMappingDefaults() = 0;
  virtual HRESULT GetOrvaTsMuxRate(LONG * bitsPerSecond) = 0;
  // 0: variable rate; a negative rate is refused.
  virtual HRESULT SetOrvaTsMuxRate(LONG bitsPerSecond) = 0;
};
