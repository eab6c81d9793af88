/*
 * Synthesises a looping ambient piece and a short chime sample by sample, and encodes the results
 * as Ogg Vorbis and 16-bit WAV. For the loop, pad and bell notes are first summed dry into two
 * separate buffers, each note wrapping past the end back to the start. Echo and reverb then run
 * over those buffers, and the mix is centred and scaled to a fixed peak. The chime is built
 * directly from decaying sine partials and needs none of these stages. Pitches are MIDI note
 * numbers, and the random generators start from fixed seeds.
 */
#include "mv_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vorbis/vorbisenc.h>

#include "mv_common.h"

namespace mv {

namespace {

constexpr double kTau = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

double midi_hz(double m) { return 440.0 * std::pow(2.0, (m - 69.0) / 12.0); }

// Adds src into dst starting at 'start', wrapping around the loop end.
void add_wrapped(std::vector<float>& dst, long start, const std::vector<float>& src, float gain) {
  // The loop must not be empty, since n is a divisor. Adding n before the second remainder handles
  // negative starts: with n = 100 and start = -30, p becomes 70.
  long n = long(dst.size());
  long p = ((start % n) + n) % n;
  for (float v : src) {
    dst[size_t(p)] += v * gain;
    if (++p == n) p = 0;
  }
}

// Band-limited sawtooth via polyBLEP.
struct Saw {
  // Phase is in cycles and stays in [0, 1); inc is frequency divided by sample rate, so it must be
  // set before next() is called.
  double phase = 0, inc = 0;
  float next() {
    double t = phase;
    float v = float(2.0 * t - 1.0);
    // The jump from +1 to -1 is smoothed over one sample on either side. At t = 0 the raw value -1
    // is corrected to 0, the midpoint of the jump.
    if (t < inc) { double x = t / inc; v -= float(x + x - x * x - 1.0); }
    else if (t > 1.0 - inc) { double x = (t - 1.0) / inc; v -= float(x * x + x + x + 1.0); }
    phase += inc;
    if (phase >= 1.0) phase -= 1.0;
    return v;
  }
};

// State-variable low-pass (Chamberlin, oversampled twice for stability).
struct LowPass {
  float low = 0, band = 0;
  float process(float in, float f, float q) {
    // Two updates per input sample mean the filter runs at twice the sample rate, so the caller
    // must compute f for that doubled rate. A larger q damps the band more and gives less
    // resonance.
    for (int i = 0; i < 2; ++i) {
      low += f * band;
      float high = in - low - q * band;
      band += f * high;
    }
    return low;
  }
};

// A soft pad note: three detuned saws and a sine, low-passed, slow envelope.
void pad_note(StereoBuffer& out, double t0, double dur, double midi, float gain, float pan, Rng& rng) {
  const int sr = out.rate;
  const double attack = 2.6, release = 4.5;
  // The attack lies inside dur and the release follows it, so a note with dur = 10.6 occupies 15.1
  // seconds. dur should not be shorter than the attack, or the envelope would jump.
  size_t len = size_t((dur + release) * sr);
  std::vector<float> l(len), r(len);
  double f = midi_hz(midi);
  Saw saws[3];
  const double det[3] = {-0.09, 0.0, 0.085};  // semitones
  for (int i = 0; i < 3; ++i) {
    saws[i].inc = midi_hz(midi + det[i]) / sr;
    // Random starting phases keep the three saws from beginning aligned. The draws come from the
    // caller's generator, so adding or reordering one changes the notes that follow.
    saws[i].phase = rng.uniform();
  }
  double sphase = rng.uniform();
  LowPass lpL, lpR;
  double lfoRate = 0.07 + 0.05 * rng.uniform(), lfoPh = rng.uniform() * kTau;
  for (size_t i = 0; i < len; ++i) {
    double t = double(i) / sr;
    double env;
    // Raised-cosine ramps have zero slope at both ends, so the level moves into and out of the
    // plateau without a corner; halfway through the attack env is 0.5.
    if (t < attack) env = 0.5 - 0.5 * std::cos(kPi * t / attack);
    else if (t < dur) env = 1.0;
    else env = 0.5 + 0.5 * std::cos(kPi * std::min(1.0, (t - dur) / release));
    float a = saws[0].next(), b = saws[1].next(), c = saws[2].next();
    float s = float(std::sin(kTau * sphase));
    sphase += f / sr;
    if (sphase >= 1.0) sphase -= 1.0;
    // The cutoff drifts with the slow oscillator and opens with the envelope, staying between 300
    // and 1250 Hz.
    double cut = 650.0 + 350.0 * std::sin(lfoPh + kTau * lfoRate * t) + 250.0 * env;
    // The divisor 2.0 * sr matches the two filter updates made per sample in LowPass::process.
    float fc = float(2.0 * std::sin(kPi * cut / (2.0 * sr)));
    // The outer saws are weighted in mirror image, so the detuning also widens the stereo picture
    // while the middle saw and the sine stay centred.
    float inL = 0.55f * a + 0.35f * b + 0.1f * c + 0.6f * s;
    float inR = 0.1f * a + 0.35f * b + 0.55f * c + 0.6f * s;
    float e = float(env) * gain;
    l[i] = lpL.process(inL, fc, 1.2f) * e * (1.f - pan);
    r[i] = lpR.process(inR, fc, 1.2f) * e * (1.f + pan);
  }
  long start = long(t0 * sr);
  add_wrapped(out.l, start, l, 1.f);
  add_wrapped(out.r, start, r, 1.f);
}

// A bell: two-operator FM with an inharmonic ratio and a decaying index.
void bell_note(StereoBuffer& out, double t0, double midi, float gain, float pan) {
  const int sr = out.rate;
  const double len_s = 6.0;
  size_t len = size_t(len_s * sr);
  std::vector<float> l(len), r(len);
  double fc = midi_hz(midi), fm = fc * 3.5;
  for (size_t i = 0; i < len; ++i) {
    double t = double(i) / sr;
    double att = std::min(1.0, t / 0.006);
    double env = att * std::exp(-t / 1.5);
    // The modulation index falls from 1.4 towards 0.1, giving a bright strike that soon mellows to
    // a nearly pure tone.
    double idx = 1.3 * std::exp(-t / 0.3) + 0.1;
    double v = std::sin(kTau * fc * t + idx * std::sin(kTau * fm * t));
    v += 0.25 * std::exp(-t / 0.5) * std::sin(kTau * fc * 2.0 * t);
    v += 0.2 * std::sin(kTau * fc * 0.5 * t) * std::exp(-t / 2.2);
    // At six seconds the main decay is still about 0.018 of full level, so the last half second is
    // faded to zero to avoid a click.
    double tail = std::min(1.0, (len_s - t) / 0.5);
    float s = float(v * env * tail) * gain;
    l[i] = s * (1.f - pan);
    r[i] = s * (1.f + pan);
  }
  long start = long(t0 * sr);
  add_wrapped(out.l, start, l, 1.f);
  add_wrapped(out.r, start, r, 1.f);
}

// Freeverb-style reverb (parallel combs into series all-passes).
struct Reverb {
  // Each buffer is a circular delay line whose length is the delay; store holds the state of the
  // low-pass in the comb's feedback path.
  struct Comb { std::vector<float> buf; size_t i = 0; float store = 0; };
  struct AllPass { std::vector<float> buf; size_t i = 0; };
  Comb combs[2][8];
  AllPass aps[2][4];
  float feedback = 0.86f, damp = 0.35f;
  explicit Reverb(int sr) {
    const int ct[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    const int at[4] = {556, 441, 341, 225};
    double k = sr / 44100.0;
    for (int c = 0; c < 2; ++c) {
      // Delays are given in samples at 44.1 kHz and scaled to the actual rate. The second
      // channel's lines are 23 samples longer, so the two tails differ and sound wide.
      for (int i = 0; i < 8; ++i) combs[c][i].buf.assign(size_t((ct[i] + 23 * c) * k), 0.f);
      for (int i = 0; i < 4; ++i) aps[c][i].buf.assign(size_t((at[i] + 23 * c) * k), 0.f);
    }
  }
  float run(int c, float in) {
    float out = 0;
    for (auto& cb : combs[c]) {
      // The old sample is read before its slot is overwritten, which makes the delay exactly one
      // buffer length. Feedback must stay below 1 for the tail to die away, and damping makes high
      // frequencies fade sooner.
      float y = cb.buf[cb.i];
      cb.store = y * (1.f - damp) + cb.store * damp;
      cb.buf[cb.i] = in + cb.store * feedback;
      if (++cb.i == cb.buf.size()) cb.i = 0;
      out += y;
    }
    for (auto& ap : aps[c]) {
      float b = ap.buf[ap.i];
      ap.buf[ap.i] = out + b * 0.5f;
      out = b - out;
      if (++ap.i == ap.buf.size()) ap.i = 0;
    }
    return out;
  }
};

}  // namespace

StereoBuffer render_theme(double seconds) {
  StereoBuffer pads, bells;
  const int sr = 44100;
  const size_t n = size_t(seconds * sr);
  pads.rate = bells.rate = sr;
  pads.l.assign(n, 0.f); pads.r.assign(n, 0.f);
  bells.l.assign(n, 0.f); bells.r.assign(n, 0.f);

  // Nine chords of ten seconds each in D major, ending on a suspension that
  // leads back into the first chord.
  const int chords[9][4] = {
      {50, 57, 64, 66}, {47, 54, 62, 69}, {43, 50, 57, 66}, {45, 52, 59, 64}, {50, 57, 62, 64},
      {42, 49, 57, 64}, {43, 50, 57, 59}, {40, 47, 54, 62}, {45, 52, 57, 62}};
  // Chords and beats both scale with the requested length, while attacks, releases and bell decays
  // keep fixed times.
  const double chordLen = seconds / 9.0;
  Rng rng(0x4d495354ull);
  for (int c = 0; c < 9; ++c) {
    // Each chord starts a second early so its slow attack overlaps the previous one's release. The
    // first starts at -1 s, which add_wrapped places in the loop's last second.
    double t0 = c * chordLen - 1.0;
    for (int v = 0; v < 4; ++v) {
      // The four voices spread evenly from -0.33 to 0.33.
      float pan = (v - 1.5f) * 0.22f;
      pad_note(pads, t0 + 0.15 * v, chordLen + 0.6, chords[c][v], v == 0 ? 0.055f : 0.042f, pan, rng);
    }
    // A deep sine-ish root under each chord (same pad, one octave down, quieter).
    pad_note(pads, t0, chordLen + 0.6, chords[c][0] - 12, 0.03f, 0.f, rng);
  }

  // Melody on the D major pentatonic, slow; two phrases, the second an echo
  // of the first.
  const int scale[] = {62, 64, 66, 69, 71, 74, 76, 78, 81, 83};
  const int nscale = 10;
  const double beat = seconds / 72.0;  // 72 beats = 18 bars of 4
  struct Note { double beat; int deg; };
  std::vector<Note> phrase;
  Rng mrng(0x4d454c4full);
  int deg = 5;
  double b = 4;
  // Notes start from beat 4 up to just before 32, so the copy shifted by 36 beats starts between
  // 40 and 68, inside the 72-beat loop.
  while (b < 32) {
    phrase.push_back({b, deg});
    int step = int(mrng.below(5)) - 2;
    // A zero step becomes +1, so a pitch repeats only when the clamp holds it at the edge of the
    // range.
    if (step == 0) step = 1;
    deg = std::clamp(deg + step, 2, nscale - 1);
    double durs[] = {1, 2, 2, 3, 1.5, 4};
    b += durs[mrng.below(6)];
  }
  std::vector<Note> all = phrase;
  for (size_t i = 0; i < phrase.size(); ++i) {
    Note nt = phrase[i];
    nt.beat += 36;
    // The last three notes of the echo drop by one or two scale degrees to vary the ending. Adding
    // 3 to i, not subtracting it from the size, avoids unsigned wrap-around for very short
    // phrases.
    if (i + 3 >= phrase.size()) nt.deg = std::clamp(nt.deg - 1 - int(i % 2), 0, nscale - 1);
    all.push_back(nt);
  }
  for (const Note& nt : all) {
    float pan = float(mrng.range(-0.35, 0.35));
    float g = float(mrng.range(0.075, 0.1));
    bell_note(bells, nt.beat * beat, scale[nt.deg], g, pan);
  }

  // Effects, run over the loop twice so that their tails wrap seamlessly.
  StereoBuffer out;
  out.rate = sr;
  out.l.assign(n, 0.f);
  out.r.assign(n, 0.f);
  Reverb rev(sr);
  // The echo time is three quarters of a beat: for 90 seconds a beat is 1.25 s and the delay 41343
  // samples. It must be at least one sample, because the lines are read before the index is
  // checked.
  const size_t dly = size_t(beat * 0.75 * sr);
  std::vector<float> dl(dly, 0.f), dr(dly, 0.f);
  size_t di = 0;
  float lpL = 0, lpR = 0;
  // Echo, filter and reverb state carries over between passes. The first pass only charges it; the
  // second starts with the ringing left by the loop's end and is the one stored.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < n; ++i) {
      float bl = bells.l[i], br = bells.r[i];
      // Ping-pong echo on the bells, darkened each repeat.
      float el = dl[di], er = dr[di];
      // Each side's filter is fed from the opposite delay line, which makes repeats alternate
      // between left and right at 0.45 of their level.
      lpL += 0.35f * (er - lpL);
      lpR += 0.35f * (el - lpR);
      dl[di] = bl * 0.6f + lpL * 0.45f;
      dr[di] = br * 0.6f + lpR * 0.45f;
      if (++di == dly) di = 0;
      float sendL = pads.l[i] * 0.35f + (bl + el) * 0.8f;
      float sendR = pads.r[i] * 0.35f + (br + er) * 0.8f;
      // The send is kept low because the reverb sums eight combs without dividing; a small share
      // of each channel's own signal is added to the mono feed.
      float mono = 0.5f * (sendL + sendR) * 0.12f;
      float wl = rev.run(0, mono + sendL * 0.03f);
      float wr = rev.run(1, mono + sendR * 0.03f);
      if (pass == 1) {
        out.l[i] = pads.l[i] + bl + el * 0.7f + wl * 0.9f;
        out.r[i] = pads.r[i] + br + er * 0.7f + wr * 0.9f;
      }
    }
  }
  // Gentle normalisation to -3 dBFS peak, removing any DC first.
  double mean = 0;
  for (size_t i = 0; i < n; ++i) mean += out.l[i] + out.r[i];
  mean /= 2.0 * double(n);
  // The small floor avoids dividing by zero when the buffer is silent. One gain serves both
  // channels, preserving their balance.
  float peak = 1e-6f;
  for (size_t i = 0; i < n; ++i) {
    out.l[i] -= float(mean);
    out.r[i] -= float(mean);
    peak = std::max(peak, std::max(std::fabs(out.l[i]), std::fabs(out.r[i])));
  }
  float g = 0.708f / peak;
  for (size_t i = 0; i < n; ++i) { out.l[i] *= g; out.r[i] *= g; }
  return out;
}

std::vector<float> render_chime(int rate, double seconds) {
  size_t n = size_t(rate * seconds);
  std::vector<float> out(n, 0.f);
  const double f0 = 784.0;  // G5
  const double ratio[5] = {1.0, 2.0, 2.76, 4.07, 5.4};
  const double amp[5] = {1.0, 0.25, 0.45, 0.15, 0.12};
  const double tau[5] = {0.7, 0.35, 0.3, 0.2, 0.14};
  for (size_t i = 0; i < n; ++i) {
    double t = double(i) / rate;
    double att = std::min(1.0, t / 0.004);
    double v = 0;
    for (int k = 0; k < 5; ++k) {
      double f = f0 * ratio[k];
      // Partials too close to half the sample rate are dropped to prevent aliasing: at 8000 Hz the
      // limit is 3600, so the 5.4 partial at about 4234 Hz is skipped.
      if (f > rate * 0.45) continue;
      v += amp[k] * std::exp(-t / tau[k]) * std::sin(kTau * f * t);
    }
    // A softer second strike a fifth below, for a two-note chime.
    double t2 = t - 0.18;
    // Before the second strike t2 is negative and its exponential would exceed 1, so nothing is
    // added until 0.18 s.
    if (t2 > 0) {
      double a2 = std::min(1.0, t2 / 0.004);
      for (int k = 0; k < 3; ++k)
        v += 0.6 * a2 * amp[k] * std::exp(-t2 / (tau[k] * 1.2)) * std::sin(kTau * f0 * 2.0 / 3.0 * ratio[k] * t2);
    }
    double fadeOut = std::min(1.0, (seconds - t) / 0.25);
    out[i] = float(v * att * fadeOut);
  }
  float peak = 1e-6f;
  for (float v : out) peak = std::max(peak, std::fabs(v));
  for (float& v : out) v *= 0.5f / peak;
  return out;
}

// Both channels must have the same length. Failure to open the file or a rejected encoder setup
// returns false at once, while write errors are remembered and reported at the end.
bool write_ogg(const std::string& path, const StereoBuffer& buf, float quality) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, 2, buf.rate, quality) != 0) {
    std::fclose(f);
    return false;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_comment_add_tag(&vc, "TITLE", "Mistvale");
  vorbis_comment_add_tag(&vc, "ARTIST", "Saverloom art generator");
  // The loop length is in sample frames and covers the whole stream.
  std::string loopLen = std::to_string(buf.l.size());
  vorbis_comment_add_tag(&vc, "LOOPSTART", "0");
  vorbis_comment_add_tag(&vc, "LOOPLENGTH", loopLen.c_str());
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 0x4d56u);  // fixed serial: reproducible output
  ogg_packet hdr, hdrComm, hdrCode;
  // The three header packets must precede the audio; flushing them below closes their last page,
  // so audio begins on a fresh one.
  vorbis_analysis_headerout(&vd, &vc, &hdr, &hdrComm, &hdrCode);
  ogg_stream_packetin(&os, &hdr);
  ogg_stream_packetin(&os, &hdrComm);
  ogg_stream_packetin(&os, &hdrCode);
  ogg_page og;
  ogg_packet op;
  bool ok = true;
  auto write_page = [&]() {
    ok = ok && std::fwrite(og.header, 1, size_t(og.header_len), f) == size_t(og.header_len);
    ok = ok && std::fwrite(og.body, 1, size_t(og.body_len), f) == size_t(og.body_len);
  };
  while (ogg_stream_flush(&os, &og) != 0) write_page();
  const size_t chunk = 1024;
  size_t pos = 0;
  bool eos = false;
  while (!eos) {
    // Once the input is used up cnt is 0, and reporting zero samples tells the encoder to finish
    // and mark its last packet as end of stream.
    size_t cnt = std::min(chunk, buf.l.size() - pos);
    if (cnt == 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** in = vorbis_analysis_buffer(&vd, int(cnt));
      for (size_t i = 0; i < cnt; ++i) {
        in[0][i] = buf.l[pos + i];
        in[1][i] = buf.r[pos + i];
      }
      vorbis_analysis_wrote(&vd, int(cnt));
      pos += cnt;
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      // No packet is requested here because the bitrate manager hands packets out through the
      // flush call below.
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      while (vorbis_bitrate_flushpacket(&vd, &op) != 0) {
        ogg_stream_packetin(&os, &op);
        while (!eos && ogg_stream_pageout(&os, &og) != 0) {
          write_page();
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
    // Any pages left are forced out, and eos is set regardless so the loop is certain to end.
    if (cnt == 0 && !eos) {
      while (ogg_stream_flush(&os, &og) != 0) {
        write_page();
        if (ogg_page_eos(&og)) eos = true;
      }
      eos = true;
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  // fclose comes first so that the file is closed even after a failed write, and an error while
  // flushing also counts.
  return (std::fclose(f) == 0) && ok;
}

bool write_wav16(const std::string& path, const std::vector<float>& mono, int rate) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // Bytes are written lowest first by shifting, so the file is little-endian on any host.
  auto u32 = [&](uint32_t v) { uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; std::fwrite(b, 1, 4, f); };
  auto u16 = [&](uint16_t v) { uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)}; std::fwrite(b, 1, 2, f); };
  uint32_t dataBytes = uint32_t(mono.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  // The RIFF size excludes its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for
  // the data header make 36.
  u32(36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);
  u16(1);
  u32(uint32_t(rate));
  u32(uint32_t(rate * 2));
  u16(2);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(dataBytes);
  for (float v : mono) {
    // Clamping first keeps loud samples from wrapping round in 16 bits; 1.0 becomes 32767 and -1.0
    // becomes -32767.
    long s = std::lround(std::clamp(v, -1.f, 1.f) * 32767.f);
    u16(uint16_t(int16_t(s)));
  }
  return std::fclose(f) == 0;
}

}  // namespace mv
