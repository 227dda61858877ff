// The settings record of a profile: what a profile reader fills, the engine
// applies (ApplyOption), the engine collects (GetGBOption) and a profile
// writer prints. Every value has its own set flag; an unset value is absent
// everywhere. Pure data: each load or save makes its own record.
#pragma once

#include <string>
#include <vector>

namespace engine {

inline constexpr int kProfileDestinations = 10;

struct IntOption {
  bool set = false;
  int value = 0;
  void Set(int v) {
    set = true;
    value = v;
  }
};

struct DoubleOption {
  bool set = false;
  double value = 0;
  void Set(double v) {
    set = true;
    value = v;
  }
};

struct StringOption {
  bool set = false;
  std::wstring value;
  void Set(std::wstring v) {
    set = true;
    value = std::move(v);
  }
};

struct BoolOption {
  bool set = false;
  bool value = false;
};

using IntOptionList = std::vector<IntOption>;

struct KeyValueOption {
  bool set = false;
  std::wstring key;
  std::wstring value;
};

struct VideoSourceOptions {
  StringOption device;  // a device name, an index, a file name or URL, or a screen-capture name
  IntOption display;
  IntOption sourceMode;  // the screen-capture mode
  IntOption windowHandleId;
  StringOption windowName;
  IntOption sizeMode;
  IntOption captureWidth;
  IntOption crossbarInput;
  IntOption captureHeight;
  DoubleOption frameRate;
  IntOption colorspace;
  IntOption regionTop;
  IntOption regionLeft;
  IntOption regionRight;
  IntOption regionBottom;
  StringOption fileSource;
};

struct CaptureOptions {
  VideoSourceOptions video[2];
  StringOption audioDevice;
  IntOption audioSampleRate;
  IntOption audioCrossbarInput;
  IntOption audioInputVolume;
  IntOption showPropertyPage;
};

struct EncodeOptions {
  IntOption videoMixer;
  IntOption videoEffect;
  IntOptionList videoBitrates;  // one entry per output
  IntOptionList resizeWidths;
  IntOptionList resizeHeights;
  IntOptionList frameRates;
  StringOption deinterlacing;  // "off", "auto" or "always"
  StringOption overlayText;
  StringOption h264Profile;
  StringOption h264Level;  // "d.d"
  IntOption iFrameDistance;
  IntOption pFrameDistance;
  IntOptionList audioBitrates;
  DoubleOption audioDelay;  // seconds
};

struct OutputOptions {
  StringOption urls[kProfileDestinations];
  StringOption streamNames[kProfileDestinations];
  IntOption outputFormat;
  IntOption mp4MuxMode;
  IntOption mp4SegmentDuration;
  IntOption previewEnable;
  IntOption previewUseOriginalSize;
  StringOption auth;  // "user:password"
  IntOption fileDurationEnable;
  IntOption fileDuration;
  int destinationCount = 0;  // destination slots in use, 0 to 10
};

struct ReconnectOptions {
  IntOption attempts;
  IntOption interval;
  IntOption internalReconnect;
  IntOption unlimitedAttempts;
};

struct PluginOptions {
  StringOption description;
  CaptureOptions capture;
  EncodeOptions encode;
  OutputOptions output;
  ReconnectOptions reconnect;
  IntOption activateKeyServer;
  std::vector<KeyValueOption> options;  // the generic option list, in order; keys may repeat
};

}  // namespace engine
