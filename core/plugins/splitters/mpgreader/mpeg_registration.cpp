/*
 * Writes the byte patterns by which the platform's asynchronous file source recognises four MPEG
 * container types.
 */
#include "core/plugins/splitters/mpgreader/mpeg_registration.h"

#include "core/plugins/splitters/framework/registration.h"
#include "core/plugins/splitters/mpgreader/mpeg_splitter_filter.h"
#include "strmbase/uuids.h"

void RegisterMpegSourceTypes() {
  DeleteClassesRootKey(L"Media Type\\Extensions\\", L".ts");
  // The null entry ends a pattern list.
  const LPCWSTR none[] = {nullptr};
  RegisterSourcePattern(CLSID_AsyncReader, MEDIASUBTYPE_MPEG1System,
                        L"0,16,FFFFFFFFF100010001800001FFFFFFFF,000001BA2100010001800001000001BB", none);
  RegisterSourcePattern(CLSID_AsyncReader, MEDIASUBTYPE_MPEG2_PROGRAM, L"0,5,FFFFFFFFC0,000001BA40", none);
  RegisterSourcePattern(CLSID_AsyncReader, MEDIASUBTYPE_PVA, L"0,8,fffffc00ffe00000,4156000055000000", none);
  // Each pattern is a list of offset, length, mask and value. The first expects 47 at steps of 188
  // bytes, the second at steps of 192 from offset 4.
  const LPCWSTR transport[] = {L"0,1,,47,188,1,,47,376,1,,47", L"4,1,,47,196,1,,47,388,1,,47",
                               L"0,4,,54467263,1660,1,,47", nullptr};
  RegisterSourcePatterns(CLSID_AsyncReader, MEDIASUBTYPE_MPEG2_TRANSPORT, transport, none);
}
