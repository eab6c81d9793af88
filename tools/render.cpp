// `render`: draws a scene headless, exactly as the saver shows it at a given show
// time, into one PNG or a numbered series.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/texture_codecs.h"
#include "objects3d/local_clock.h"
#include "platform/resources/module_resources.h"
#include "scene/scene_player.h"
#include "tool_commands.h"

namespace saverloom::tool {
namespace {

// Parses the arguments, loads a scene and replays the show on a headless OpenGL device, reading
// the back buffer into a PNG at each asked time. Parse fills one RenderOptions, which steers the
// rest of Render. A single --time is stored as a range of zero length, so one loop serves both
// forms. The clock source is set and the scene loaded before that loop, in which show time never
// moves back. Bad arguments give exit code 2, later failures 1.
constexpr float kFrameStep = ScenePlayer::kFrameStep;
// Must stay equal to kProgramSceneNumber in tool_commands.h, which names the same "DDS" entry.
constexpr int32_t kBuiltInSceneNumber = 107;
constexpr int32_t kLoadingPictureNumber = 5;

constexpr const char* kRenderUsage =
    "usage: saverloom-tool render [--scene FILE] [--size WxH] [--time T | --from T0 --to T1 --fps F]\n"
    "                             [--placement stretch|fit|fill] [--clock HH:MM:SS] -o OUT.png\n";

// The defaults already make a full request apart from `out`: one picture at show time 0. `fps`
// counts only when `range` is set.
struct RenderOptions {
  std::string scene;
  uint32_t width = 1280, height = 720;
  float from = 0.0f, to = 0.0f, fps = 1.0f;
  bool range = false;
  int placement = kFill;
  bool fixedClock = false;  // clocks show `clock` instead of the local time
  LocalTime clock;
  std::string out;
};

// The whole text must be a number: "2.5s" stops at the "s" and fails. isfinite turns away "inf",
// "nan" and values too large for a float, which the callers' range checks would not all catch.
bool ParseFloat(const std::string& text, float* out) {
  char* end = nullptr;
  *out = std::strtof(text.c_str(), &end);
  return end && *end == '\0' && std::isfinite(*out);
}

bool Parse(const std::vector<std::string>& args, RenderOptions* o, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Steps `i` onto the option's value. For an option that comes last it returns false, so the
    // chain falls through to the "unexpected argument" error.
    auto next = [&](std::string* value) {
      if (i + 1 >= args.size()) return false;
      *value = args[++i];
      return true;
    };
    std::string v;
    if (a == "--scene" && next(&v)) {
      o->scene = v;
    } else if (a == "--size" && next(&v)) {
      unsigned w = 0, h = 0;
      char tail = 0;
      // The extra %c catches trailing text: "640x480" converts two items and passes, "640x480p"
      // converts three and is refused.
      if (std::sscanf(v.c_str(), "%ux%u%c", &w, &h, &tail) != 2 || w == 0 || h == 0 || w > 8192 || h > 8192) {
        *error = "bad --size \"" + v + "\" (WxH, up to 8192x8192)";
        return false;
      }
      o->width = w;
      o->height = h;
    } else if (a == "--time" && next(&v)) {
      if (!ParseFloat(v, &o->to) || o->to < 0) return *error = "bad --time \"" + v + "\"", false;
      // Equal ends with `range` left unset make the drawing loop stop after one picture.
      o->from = o->to;
    } else if (a == "--from" && next(&v)) {
      if (!ParseFloat(v, &o->from) || o->from < 0) return *error = "bad --from \"" + v + "\"", false;
      o->range = true;
    } else if (a == "--to" && next(&v)) {
      if (!ParseFloat(v, &o->to) || o->to < 0) return *error = "bad --to \"" + v + "\"", false;
      o->range = true;
    } else if (a == "--fps" && next(&v)) {
      if (!ParseFloat(v, &o->fps) || o->fps <= 0 || o->fps > 1000) return *error = "bad --fps \"" + v + "\"", false;
    } else if (a == "--placement" && next(&v)) {
      if (v == "stretch") o->placement = kStretch;
      else if (v == "fit") o->placement = kFit;
      else if (v == "fill") o->placement = kFill;
      else return *error = "bad --placement \"" + v + "\" (stretch, fit or fill)", false;
    } else if (a == "--clock" && next(&v)) {
      LocalTime& c = o->clock;
      char tail = 0;
      // As with --size, a fourth converted item means trailing text. Single digits pass, so
      // "7:05:09" is accepted.
      if (std::sscanf(v.c_str(), "%2d:%2d:%2d%c", &c.hours, &c.minutes, &c.seconds, &tail) != 3 || c.hours < 0 ||
          c.hours > 23 || c.minutes < 0 || c.minutes > 59 || c.seconds < 0 || c.seconds > 59) {
        return *error = "bad --clock \"" + v + "\" (HH:MM:SS)", false;
      }
      o->fixedClock = true;
    } else if (a == "-o" && next(&v)) {
      o->out = v;
    } else {
      *error = "unexpected argument \"" + a + "\"";
      return false;
    }
  }
  if (o->out.empty()) return *error = "no output file (-o OUT.png)", false;
  // --to starts at 0, so --from 2 alone is refused here, while --to 3 alone gives a range from 0
  // to 3.
  if (o->range && o->to < o->from) return *error = "--to is before --from", false;
  return true;
}

// "frames.png" becomes "frames-0001.png" for the second frame of a range.
std::string NumberedName(const std::string& out, int index) {
  char number[16];
  // Pads to four digits but does not cut longer numbers: index 10000 gives "-10000".
  std::snprintf(number, sizeof number, "-%04d", index);
  const size_t dot = out.rfind('.');
  const size_t slash = out.rfind('/');
  // A dot before the last slash belongs to a folder, so "out.d/frames" becomes "out.d/frames-0001"
  // and the folder name stays whole.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return out + number;
  return out.substr(0, dot) + number + out.substr(dot);
}

// Captures whatever was drawn last, so it must follow DrawFrame. A file that failed to open also
// ends as false, because the write leaves the stream in its failed state.
bool WritePng(gfx::Device& device, const std::string& path) {
  std::vector<uint32_t> pixels;
  auto back = device.GetBackBuffer();
  if (!gfx::Succeeded(device.ReadSurface(*back, &pixels))) return false;
  const gfx::SurfaceDesc desc = back->Desc();
  const std::vector<uint8_t> png = gfx::EncodePng(pixels, desc.width, desc.height, false);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(file);
}

}  // namespace

int Render(const std::vector<std::string>& args) {
  RenderOptions options;
  std::string error;
  if (!Parse(args, &options, &error)) {
    std::fprintf(stderr, "saverloom-tool render: %s\n%s", error.c_str(), kRenderUsage);
    return 2;
  }
  if (options.fixedClock) {
    // Set before the player exists, so no frame is drawn with the local time. The lambda holds its
    // own copy of the time.
    SetLocalTimeSource([time = options.clock](LocalTime& out) {
      out = time;
      return true;
    });
  }
  std::vector<unsigned char> document;
  if (!options.scene.empty()) {
    // ReadFileBytes has already printed the reason.
    if (!ReadFileBytes(options.scene, document)) return 1;
  } else if (auto builtIn = resources::ProgramModule().Find("DDS", kBuiltInSceneNumber)) {
    document.assign(builtIn->begin(), builtIn->end());
  } else {
    std::fputs("saverloom-tool render: the built-in scene is missing from the program\n", stderr);
    return 1;
  }
  std::span<const uint8_t> loading;
  // The loading picture is optional: without it the span stays empty and the render goes on.
  if (auto picture = resources::ProgramModule().Find("DDS", kLoadingPictureNumber)) loading = *picture;

  gfx::PresentParams params;
  params.back_buffer_width = options.width;
  params.back_buffer_height = options.height;
  auto device = gfx::CreateHeadlessDevice(params, &error);
  if (!device) {
    std::fprintf(stderr, "saverloom-tool render: no OpenGL device: %s\n", error.c_str());
    return 1;
  }
  ScenePlayer player(*device, document, loading, ScenePlayer::Options{options.placement});
  player.Select();
  player.DrawFrame(0.0f);  // the loading picture
  player.DrawFrame(0.0f);  // the load
  // Skipped slides are only reported; just the Failed phase below ends the run.
  for (const std::string& line : player.skippedSlides()) std::fprintf(stderr, "saverloom-tool render: %s\n", line.c_str());
  if (player.phase() == ScenePlayer::Phase::Failed) {
    std::fprintf(stderr, "Could not load required media.\n%s\n", player.errorText().c_str());
    return 1;
  }
  // Step the show as the frame loop would and draw at each output time.
  const float outputStep = options.range ? 1.0f / options.fps : 0.0f;
  float nextOutput = options.from;
  int index = 0;
  for (int frame = 0;; ++frame) {
    const float t = static_cast<float>(frame) * kFrameStep;
    const float stepEnd = t + kFrameStep;
    // Each pass covers one step and either draws or advances. If the step were 0.04 and the asked
    // time 0.1, passes 0 and 1 would advance to 0 and 0.04, and pass 2, covering 0.08 to 0.12,
    // would draw at 0.1.
    if (nextOutput < stepEnd) {
      // Land exactly on the asked time.
      player.DrawFrame(nextOutput);
      const std::string path = options.range ? NumberedName(options.out, index) : options.out;
      if (!WritePng(*device, path)) {
        std::fprintf(stderr, "saverloom-tool render: cannot write \"%s\"\n", path.c_str());
        return 1;
      }
      ++index;
      if (!options.range) break;
      // Computed from the index rather than by repeated adding, so rounding errors don't build up
      // over a long series.
      nextOutput = options.from + static_cast<float>(index) * outputStep;
      // The small allowance keeps a last picture that rounding puts just past --to. From 0 to 1 at
      // 2 fps gives 0, 0.5 and 1, then 1.5 ends the loop.
      if (nextOutput > options.to + 1e-4f) break;
      continue;
    }
    player.Advance(t);
  }
  return 0;
}

}  // namespace saverloom::tool
