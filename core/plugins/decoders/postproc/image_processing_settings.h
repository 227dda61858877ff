// The chain's registry values under "SOFTWARE\Orvantis\ImageProcessing",
// each read once per process on first use. Two chains starting together may
// both read it, with the same result.
#pragma once

namespace UMC {

// "MirrorImage" (default 0): 1 left to right, 2 upside down, 3 both.
int MirrorImageSetting();

// Test support only: the next use reads the registry again.
void ForgetImageProcessingSettingsForTesting();

}  // namespace UMC
