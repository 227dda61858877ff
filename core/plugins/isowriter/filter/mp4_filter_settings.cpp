/*
 * Checks that a mux mode's low byte suits the writer's kind and its flags suit the mode.
 */
#include "core/plugins/isowriter/filter/mp4_filter_settings.h"

#include "core/plugins/isowriter/box/mp4_writer.h"

HRESULT CheckMuxType(int value, bool broadcast) {
  const int lowByte = value & 0xFF;
  if (value < 0 || lowByte > int{MP4MUXTYPE_MPEG2_MOV}) return E_INVALIDARG;
  const bool broadcastMode = lowByte >= int{MP4MUXTYPE_XDCAM};
  // Low byte 7 passes only with `broadcast` true, 3 only with it false.
  if (broadcastMode != broadcast) return E_INVALIDARG;
  if ((value & MP4MUXTYPE_MP4_MOOV_ADVANCE) && !broadcastMode) return E_INVALIDARG;
  return S_OK;
}
