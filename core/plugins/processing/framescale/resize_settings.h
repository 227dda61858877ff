// What the video resizer is told to do (output size, placement mode,
// capture-region origin, interpolation, deinterlacing, chroma swap) and its
// registry overrides under "SOFTWARE\orvantis\VideoResizer". The filter
// guards a record with its settings lock; these functions only read the
// registry.
#pragma once

namespace framescale {

inline constexpr const wchar_t* kSettingsKey = L"SOFTWARE\\orvantis\\VideoResizer";

struct ResizeSettings {
  int outputWidth = -1;  // <= 0: taken from the output type
  int outputHeight = -1;
  int mode = 0;  // 0 stretch, 1 crop region, 2 keep aspect (pad), 3 keep aspect (crop)
  int regionLeft = 0;
  int regionTop = 0;
  int interpolation = 2;  // mediakit's codes
  int deinterlaceMode = 0;
  bool swapUV = false;  // the chroma planes are written the other way round
  bool dynamicRegistry = false;
  bool cifAutoCrop = true;
  bool cifAutoCropDone = false;
};

// Every registry value present replaces its field; "DeinterlaceMode" is 0
// when absent, and an "Interpolation" <= 0 becomes 2 (linear).
void LoadSettings(ResizeSettings* settings);
// "DynamicRegistry": re-read the settings before every frame.
bool ReadDynamicRegistry();
// The interpolation the image primitives get: the codes they know, linear
// for any other value.
int EffectiveInterpolation(int interpolation);
// Logs an interpolation EffectiveInterpolation replaces.
void LogUnknownInterpolation(int interpolation);

}  // namespace framescale
