// The open-file chooser's filter for media files, as the clip list and the
// video source's "..." button offer it: video files first, or audio files
// first when the broadcast carries no video.
#pragma once

namespace tavoran {

inline const wchar_t* MediaFileFilter(bool videoFirst) {
  return videoFirst ? L"Video Files|*.mp4;*.mpg;*.wmv;*.ts;*.m2t|Audio Files|*.mp3;*.wav;*.wma|"
                      L"MP4 Files (*.mp4)|*.mp4|MPEG Files (*.mpg)|*.mpg|WMV Files (*.wmv)|*.wmv|All Files (*.*)|*.*"
                    : L"Audio Files|*.mp3;*.wav;*.wma|Video Files|*.mp4;*.mpg;*.wmv;*.ts;*.m2t|"
                      L"MP4 Files (*.mp4)|*.mp4|MPEG Files (*.mpg)|*.mpg|WMV Files (*.wmv)|*.wmv|All Files (*.*)|*.*";
}

}  // namespace tavoran
