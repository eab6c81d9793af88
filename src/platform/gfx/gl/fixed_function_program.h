// The fixed-function emulation: Direct3D 9's vertex processing (transform, one directional
// light, material, texture-coordinate generation and transforms) and texture-stage blending
// (stages 0 and 1 incl. bump-environment mapping, texture factor, specular added after the
// stages, alpha test) written as GLSL for one state key. The key packs only the states that
// change the program (bgfx style shift / mask fields); values such as matrices, colours and
// the bump matrix are uniforms. Programs are built on first use and cached by key.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/gfx/device_state.h"
#include "platform/gfx/vertex_layout.h"

namespace saverloom::gfx {

// Field positions in FixedFunctionKey::vertex.
namespace ffkey {
constexpr int kPretransformedShift = 0;   // 1 bit
constexpr int kHasNormalShift = 1;        // 1
constexpr int kHasDiffuseShift = 2;       // 1
constexpr int kHasSpecularShift = 3;      // 1
constexpr int kTexCountShift = 4;         // 3
constexpr int kTexSizeShift = 7;          // 4 x 2 bits: floats - 1 of each set
constexpr int kLightingShift = 15;        // 1
constexpr int kSpecularEnableShift = 16;  // 1
constexpr int kFlatShift = 17;            // 1
constexpr int kNormalizeShift = 18;       // 1
constexpr int kLocalViewerShift = 19;     // 1
constexpr int kDiffuseSrcShift = 20;      // 2 (material sources after ColorVertex is folded in)
constexpr int kAmbientSrcShift = 22;      // 2
constexpr int kSpecularSrcShift = 24;     // 2
constexpr int kEmissiveSrcShift = 26;     // 2
constexpr int kLightShift = 28;           // 1: light 0 enabled
constexpr int kAlphaTestShift = 29;       // 1
constexpr int kAlphaFuncShift = 30;       // 4
// Field positions in FixedFunctionKey::stage[i].
constexpr int kColorOpShift = 0;     // 5 bits
constexpr int kColorArg1Shift = 5;   // 6
constexpr int kColorArg2Shift = 11;  // 6
constexpr int kAlphaOpShift = 17;    // 5
constexpr int kAlphaArg1Shift = 22;  // 6
constexpr int kAlphaArg2Shift = 28;  // 6
constexpr int kTexSetShift = 34;     // 3
constexpr int kTexGenShift = 37;     // 2
constexpr int kTexCountXShift = 39;  // 3: texture transform count (0 = off)
constexpr int kProjectedShift = 42;  // 1
}  // namespace ffkey

struct FixedFunctionKey {
  uint64_t vertex = 0;
  uint64_t stage[kEmulatedStages] = {};
  bool operator==(const FixedFunctionKey& o) const {
    return vertex == o.vertex && stage[0] == o.stage[0] && stage[1] == o.stage[1];
  }
};
struct FixedFunctionKeyHash {
  size_t operator()(const FixedFunctionKey& k) const {
    uint64_t h = k.vertex * 0x9E3779B97F4A7C15ull;
    h ^= k.stage[0] + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h ^= k.stage[1] + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return static_cast<size_t>(h);
  }
};

// The canonical key of a state: disabled stages, unused arguments and states that cannot
// matter (lighting of pre-transformed vertices) are zeroed so equal programs share a key.
FixedFunctionKey MakeFixedFunctionKey(const DeviceState& state);

// The GLSL of a key (vertex and fragment shaders), exposed for tests and debugging.
std::string FixedFunctionVertexSource(const FixedFunctionKey& key);
std::string FixedFunctionFragmentSource(const FixedFunctionKey& key);

// Uniform locations of one emulation program (-1 when the program does not use one).
struct FixedFunctionProgram {
  GLuint program = 0;
  GLint world_view = -1, projection = -1, normal_matrix = -1, viewport = -1, pixel_offset = -1;
  GLint texture_matrix[kEmulatedStages] = {-1, -1};
  GLint sampler[kEmulatedStages] = {-1, -1};
  GLint tfactor = -1, bump_matrix = -1, bump_luminance = -1, alpha_ref = -1;
  GLint mat_diffuse = -1, mat_ambient = -1, mat_specular = -1, mat_emissive = -1, mat_power = -1;
  GLint light_diffuse = -1, light_specular = -1, light_ambient = -1, light_direction = -1, global_ambient = -1;
  // Generations of the uniform groups last uploaded (the device bumps its counters on change).
  uint64_t transform_gen = 0, viewport_gen = 0, texture_matrix_gen = 0, tfactor_gen = 0, bump_gen = 0,
           lighting_gen = 0, alpha_gen = 0;
};

// Attribute locations shared by the emulation and by effect programs.
namespace attrib {
constexpr GLuint kPosition = 0;
constexpr GLuint kNormal = 1;
constexpr GLuint kDiffuse = 2;
constexpr GLuint kSpecular = 3;
constexpr GLuint kTexCoord0 = 4;  // sets 0-3 at 4-7
}  // namespace attrib
// Binds the attribute names (in_position, in_normal, in_color, in_specular, in_texcoord0-3) to
// their locations; call before linking.
void BindVertexAttributes(GLuint program);
// Compiles and links a program; 0 with *log set on failure.
GLuint LinkProgram(const std::string& vertex, const std::string& fragment, std::string* log);

class FixedFunctionCache {
 public:
  ~FixedFunctionCache();
  // The program of a key, built on first use; null when it does not compile (a bug: logged).
  FixedFunctionProgram* Get(const FixedFunctionKey& key);
  size_t size() const { return programs_.size(); }
  // Forgets the generations so every uniform is uploaded again (after a context switch).
  void InvalidateUniforms();

 private:
  std::unordered_map<FixedFunctionKey, FixedFunctionProgram, FixedFunctionKeyHash> programs_;
};

}  // namespace saverloom::gfx
