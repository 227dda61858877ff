/*
 * Keeps the MirrorImage registry value in an atomic after the first read, so a later registry
 * change goes unnoticed until the test reset or a new process.
 */
#include "core/plugins/decoders/postproc/image_processing_settings.h"

#include <atomic>
#include <climits>

#include "core/plugins/decoders/debuglog/debuglog.h"

namespace UMC {
namespace {

constexpr int kUnread = INT_MIN;  // no registry value reads as this
std::atomic<int> mirrorImage{kUnread};

}  // namespace

int MirrorImageSetting() {
  int value = mirrorImage;
  if (value == kUnread) {
    value = getRegistryKey("SOFTWARE\\Orvantis\\ImageProcessing", "MirrorImage", 0);
    mirrorImage = value;
  }
  return value;
}

void ForgetImageProcessingSettingsForTesting() { mirrorImage = kUnread; }

}  // namespace UMC
