// The Mistvale theme (an ambient loop) and the slide chime, synthesised
// from scratch and written as Ogg Vorbis / WAV.
#pragma once

#include <string>
#include <vector>

namespace mv {

struct StereoBuffer {
  int rate = 44100;
  std::vector<float> l, r;
};

StereoBuffer render_theme(double seconds);       // seamless loop
std::vector<float> render_chime(int rate, double seconds);

bool write_ogg(const std::string& path, const StereoBuffer& buf, float quality);
bool write_wav16(const std::string& path, const std::vector<float>& mono, int rate);

}  // namespace mv
