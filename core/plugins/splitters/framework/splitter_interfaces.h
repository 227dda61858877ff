// The interfaces a splitter answers beyond the platform's: its property,
// resource and chapter bags, its queue statistics, key frames and bit rates.
#pragma once

#include "com/bstr.h"
#include "com/property_bag.h"
#include "strmbase/reftime.h"
#include "winbase/types.h"

// Named text values; IPropertyBag2 over the same pairs.
ORVA_INTERFACE(IDSMPropertyBag, "232FD5D2-4954-41E7-BF9B-09E1257B1A95") : public IPropertyBag2 {
  virtual HRESULT SetPropertyVariant(LPCWSTR key, VARIANT * value) = 0;
  virtual HRESULT SetPropertyText(LPCWSTR key, LPCWSTR value) = 0;
  virtual HRESULT GetPropertyText(LPCWSTR key, BSTR * value) = 0;
  virtual HRESULT RemoveAllProperties() = 0;
  virtual HRESULT RemoveProperty(LPCWSTR key) = 0;
};

// Attachments: named blocks of bytes with a description, a MIME type and a tag.
ORVA_INTERFACE(IDSMResourceBag, "EBAFBCBE-BDE0-489A-9789-05D5692E3A93") : public IUnknown {
  virtual DWORD GetResourceCount() = 0;
  // `data` comes back CoTaskMemAlloc'ed; every out pointer may be null.
  virtual HRESULT GetResource(DWORD index, BSTR * name, BSTR * description, BSTR * mime, BYTE * *data, DWORD * length,
                              DWORD_PTR * tag) = 0;
  virtual HRESULT SetResource(DWORD index, LPCWSTR name, LPCWSTR description, LPCWSTR mime, const BYTE* data,
                              DWORD length, DWORD_PTR tag) = 0;
  virtual HRESULT AddResource(LPCWSTR name, LPCWSTR description, LPCWSTR mime, const BYTE* data, DWORD length,
                              DWORD_PTR tag) = 0;
  virtual HRESULT RemoveResourceAt(DWORD index) = 0;
  // Tag 0 removes every resource.
  virtual HRESULT RemoveResources(DWORD_PTR tag) = 0;
};

// Named time points in 100 ns units.
ORVA_INTERFACE(IDSMChapterBag, "2D0EBE73-BA82-4E90-859B-C7C48ED3650F") : public IUnknown {
  virtual DWORD GetChapterCount() = 0;
  virtual HRESULT GetChapter(DWORD index, REFERENCE_TIME * time, BSTR * name) = 0;
  virtual HRESULT SetChapter(DWORD index, REFERENCE_TIME time, LPCWSTR name) = 0;
  virtual HRESULT AddChapter(REFERENCE_TIME time, LPCWSTR name) = 0;
  virtual HRESULT RemoveChapterAt(DWORD index) = 0;
  virtual HRESULT RemoveAllChapters() = 0;
  // The index of the last chapter at or before *time (its time and name
  // written back), -1 when none.
  virtual LONG FindChapter(REFERENCE_TIME * time, BSTR * name) = 0;
  virtual HRESULT SortChapters() = 0;
};

// The output queues of a splitter.
ORVA_INTERFACE(IBufferInfo, "838C1637-8CF1-49D6-8841-4C184F703A7F") : public IUnknown {
  virtual int GetQueueCount() = 0;
  virtual HRESULT GetQueueStatus(int index, int* packets, int* bytes) = 0;
  // 0 normal, -1 below normal.
  virtual DWORD GetDeliveryPriority() = 0;
};

// The key frames of a seekable source.
ORVA_INTERFACE(IKeyFrameInfo, "D26E3E0F-C2DD-4FDD-8D2A-918826F8B4D1") : public IUnknown {
  virtual HRESULT CountKeyFrames(UINT * count) = 0;
  // Fills up to *count times in the given format; *count becomes the number written.
  virtual HRESULT ListKeyFrames(const GUID* format, REFERENCE_TIME* times, UINT* count) = 0;
};

// Bits per second an output pin delivered.
ORVA_INTERFACE(IBitRateInfo, "0E78790C-CC7A-47BB-AEC1-99B6AAB16C7D") : public IUnknown {
  virtual DWORD GetRecentBitRate() = 0;
  virtual DWORD GetAverageBitRate() = 0;
};
