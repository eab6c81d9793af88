// Hundredths of a decibel to linear gains, as DirectSound and DirectShow define their levels.
#include <cmath>

#include "platform/sound/sound.h"

namespace saverloom::sound {

float GainFromMillibels(int millibels) {
  if (millibels <= kSilence) return 0.0f;
  if (millibels >= kFullLevel) return 1.0f;
  return static_cast<float>(std::pow(10.0, millibels / 2000.0));
}

StereoGain PanGains(int pan) {
  StereoGain gains;
  if (pan < 0) gains.right = GainFromMillibels(pan);
  if (pan > 0) gains.left = GainFromMillibels(-pan);
  return gains;
}

}  // namespace saverloom::sound
