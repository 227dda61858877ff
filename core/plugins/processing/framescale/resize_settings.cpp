/*
 * Fills the resizer's settings record from the registry and decides which interpolation values
 * count as known. LoadSettings passes most fields' current values along with the read, then
 * settles and logs the interpolation.
 */
#include "core/plugins/processing/framescale/resize_settings.h"

#include "common/debuglog.h"
#include "common/registry_settings.h"
#include "mediakit/interpolation.h"

namespace framescale {
namespace {

int Read(const wchar_t* value, int current) { return getRegistryKey(kSettingsKey, value, current); }

}  // namespace

void LoadSettings(ResizeSettings* s) {
  s->outputWidth = Read(L"Width", s->outputWidth);
  s->outputHeight = Read(L"Height", s->outputHeight);
  s->mode = Read(L"ResizeMode", s->mode);
  s->swapUV = Read(L"SwapUV", s->swapUV ? 1 : 0) != 0;
  s->regionLeft = Read(L"RegionLeft", s->regionLeft);
  s->regionTop = Read(L"RegionTop", s->regionTop);
  // Passes 0 instead of the field's current value, unlike the other reads.
  s->deinterlaceMode = Read(L"DeinterlaceMode", 0);
  s->interpolation = Read(L"Interpolation", s->interpolation);
  // Zero and negative values become linear before the check below, so they are not logged as
  // unknown. An unknown positive value stays in the record and is only logged.
  if (s->interpolation <= 0) s->interpolation = mediakit::kLinear;
  LogUnknownInterpolation(s->interpolation);
  orvaDbgLog(TRACE, 3, L"CResizer::LoadSettings: %dx%d mode %d region %d,%d interpolation %d deinterlace %d swap %d",
             s->outputWidth, s->outputHeight, s->mode, s->regionLeft, s->regionTop, s->interpolation,
             s->deinterlaceMode, s->swapUV ? 1 : 0);
}

void LogUnknownInterpolation(int interpolation) {
  // EffectiveInterpolation returns known values unchanged, so a difference means the value was
  // unknown.
  if (EffectiveInterpolation(interpolation) == interpolation) return;
  orvaDbgLog(TRACE, 1, L"CResizer: interpolation %d is not known, linear is used", interpolation);
}

bool ReadDynamicRegistry() { return Read(L"DynamicRegistry", 0) != 0; }

int EffectiveInterpolation(int interpolation) {
  switch (interpolation) {
    case mediakit::kNearestNeighbour:
    case mediakit::kLinear:
    case mediakit::kCubic:
    case mediakit::kSuperSampling:
    case mediakit::kLanczos: return interpolation;
    default: return mediakit::kLinear;
  }
}

}  // namespace framescale
