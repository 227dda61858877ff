// Byte streams and objects that save themselves into one: ISequentialStream
// and IStream (only reading and writing are used here) and IPersistStream.
#pragma once

#include "com/persist.h"
#include "winbase/types.h"

ORVA_INTERFACE(ISequentialStream, "0C733A30-2A1C-11CE-ADE5-00AA0044773D") : public IUnknown {
  // Reads up to `count` bytes; `read` (may be null) receives how many came.
  virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
  virtual HRESULT Write(const void* buffer, ULONG count, ULONG* written) = 0;
};

ORVA_INTERFACE(IStream, "0000000C-0000-0000-C000-000000000046") : public ISequentialStream {};

ORVA_INTERFACE(IPersistStream, "00000109-0000-0000-C000-000000000046") : public IPersist {
  // S_OK when changed since the last save, S_FALSE when not.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
  virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;
};
