// What the remote-control protocol asks of the engine it steers. The engine
// gives the server an implementation of its own; tests give a stand-in.
//
// Threads: the key events and audio levels come from the server's serving
// thread, the commands and settings from its command thread.
#pragma once

#include <string>

namespace engine {

class IRemoteEngine {
 public:
  virtual ~IRemoteEngine() = default;
  // The broadcast's start and stop, with the engine's remote notify window.
  virtual void StartBroadcast() = 0;
  virtual void StopBroadcast() = 0;
  // Tells the host of a remote start (0) or stop (1).
  virtual void NotifyRemoteState(int state) = 0;
  // Asks the host to exit (raised on the host's thread).
  virtual void RequestExit() = 0;
  // A key pressed (or released) at the engine's control window.
  virtual void PostKey(int virtualKey, bool keyUp) = 0;
  // The settings profile a reload loads ("XMLPath"), and loading it.
  virtual std::wstring XmlPath() = 0;
  virtual void LoadSettingsFromXml(const std::wstring& profile) = 0;
  // Sets the video bitrate of every RTMP output.
  virtual void SetRtmpVideoBitrate(int bitsPerSecond) = 0;
  virtual int GetAudioLevel(int channel) = 0;
  // How often the audio levels are looked at, in ms ("RemoteSendAudioLevelInterval").
  virtual int AudioLevelInterval() = 0;
};

}  // namespace engine
