// Builds the fixed-function emulation programs: the key from the device state, the GLSL from
// the key, and the cache of linked programs. Direct3D 9's rules followed here:
// - pre-transformed vertices are never lit and their x, y are render-target pixels;
// - Direct3D samples pixel centres at integer coordinates, GL at +0.5: positions move by half
//   a pixel so that texel-exact quads stay texel-exact;
// - a stage whose colour operation is Disable ends the cascade; an alpha Disable keeps the
//   current alpha;
// - a bump-environment stage outputs nothing itself and offsets the next stage's coordinates
//   by its 2 x 2 matrix times the (du, dv) it samples;
// - specular is added after the last stage when SpecularEnable is set.
#include "platform/gfx/gl/fixed_function_program.h"

#include <cstdio>
#include <sstream>

namespace saverloom::gfx {

namespace {

// Field and Put are the two halves of the key's packing: on a zero word, Put(&w, 4, 3, 5) gives
// 0x50 and Field(0x50, 4, 3) gives 5 back.
uint64_t Field(uint64_t word, int shift, int bits) { return (word >> shift) & ((1ull << bits) - 1); }
// Bits are ORed in, so the field has to be zero beforehand; a second Put to the same place would
// merge the two values. A value too wide for its field loses its high bits instead of spilling
// into the neighbour.
void Put(uint64_t* word, int shift, int bits, uint64_t value) {
  *word |= (value & ((1ull << bits) - 1)) << shift;
}

// Only the arguments an operation uses count, so SelectArg1 with the texture in a2 gives false,
// while the texture-alpha blend and the bump operations read the texture whatever their arguments
// say. Masking drops modifiers such as complement before the comparison.
bool UsesTexture(uint32_t op, uint32_t a1, uint32_t a2) {
  auto is_tex = [](uint32_t a) { return (a & arg::kSourceMask) == arg::kTexture; };
  switch (static_cast<TextureOp>(op)) {
    case TextureOp::Disable:
      return false;
    case TextureOp::SelectArg1:
      return is_tex(a1);
    case TextureOp::SelectArg2:
      return is_tex(a2);
    case TextureOp::BlendTextureAlpha:
    case TextureOp::BumpEnvMap:
    case TextureOp::BumpEnvMapLuminance:
      return true;
    default:
      return is_tex(a1) || is_tex(a2);
  }
}

bool IsBump(uint64_t op) {
  return op == static_cast<uint64_t>(TextureOp::BumpEnvMap) || op == static_cast<uint64_t>(TextureOp::BumpEnvMapLuminance);
}

}  // namespace

// Records state that shapes the shader text; matrices, colours and the alpha reference reach the
// program as uniforms. Several fields stay zero when they cannot matter, so states that differ
// only there share one program.
FixedFunctionKey MakeFixedFunctionKey(const DeviceState& s) {
  FixedFunctionKey k;
  VertexLayout layout = LayoutOf(s.fvf);
  uint64_t& v = k.vertex;
  Put(&v, ffkey::kPretransformedShift, 1, layout.pretransformed);
  Put(&v, ffkey::kHasNormalShift, 1, layout.normal.present());
  Put(&v, ffkey::kHasDiffuseShift, 1, layout.diffuse.present());
  Put(&v, ffkey::kHasSpecularShift, 1, layout.specular.present());
  Put(&v, ffkey::kTexCountShift, 3, layout.tex_count);
  // Sizes of 1 to 4 floats are stored as 0 to 3 to fit two bits: a two-float set 1 puts 1 at
  // kTexSizeShift + 2, and the vertex generator adds the 1 back.
  for (uint32_t i = 0; i < layout.tex_count; ++i) Put(&v, ffkey::kTexSizeShift + 2 * i, 2, layout.tex[i].floats - 1);
  bool lit = s.rs(RenderState::Lighting) != 0 && !layout.pretransformed;
  Put(&v, ffkey::kLightingShift, 1, lit);
  Put(&v, ffkey::kSpecularEnableShift, 1, s.rs(RenderState::SpecularEnable) != 0);
  Put(&v, ffkey::kFlatShift, 1, s.rs(RenderState::ShadeMode) == static_cast<uint32_t>(Shade::Flat));
  if (lit) {
    Put(&v, ffkey::kNormalizeShift, 1, s.rs(RenderState::NormalizeNormals) != 0);
    Put(&v, ffkey::kLocalViewerShift, 1, s.rs(RenderState::LocalViewer) != 0);
    // A material source naming a vertex colour the format lacks falls back to the material.
    bool color_vertex = s.rs(RenderState::ColorVertex) != 0;
    // Yields 0 for the material, 1 for the diffuse vertex colour and 2 for the specular one. The
    // presence tests also keep the shader compilable, since in_color and in_specular are declared
    // only when the format has them.
    auto source = [&](RenderState st) -> uint64_t {
      uint32_t src = s.rs(st);
      if (!color_vertex) return 0;
      if (src == static_cast<uint32_t>(MaterialSource::Color1) && layout.diffuse.present()) return 1;
      if (src == static_cast<uint32_t>(MaterialSource::Color2) && layout.specular.present()) return 2;
      return 0;
    };
    Put(&v, ffkey::kDiffuseSrcShift, 2, source(RenderState::DiffuseMaterialSource));
    Put(&v, ffkey::kAmbientSrcShift, 2, source(RenderState::AmbientMaterialSource));
    Put(&v, ffkey::kSpecularSrcShift, 2, source(RenderState::SpecularMaterialSource));
    Put(&v, ffkey::kEmissiveSrcShift, 2, source(RenderState::EmissiveMaterialSource));
    Put(&v, ffkey::kLightShift, 1, s.light_enabled);
  }
  // A test that passes everything equals no test, so Always and a disabled test give one key and
  // the shader carries no discard.
  bool alpha_test = s.rs(RenderState::AlphaTestEnable) != 0 && s.rs(RenderState::AlphaFunc) != static_cast<uint32_t>(Compare::Always);
  Put(&v, ffkey::kAlphaTestShift, 1, alpha_test);
  if (alpha_test) Put(&v, ffkey::kAlphaFuncShift, 4, s.rs(RenderState::AlphaFunc));

  for (uint32_t i = 0; i < kEmulatedStages; ++i) {
    uint32_t cop = s.ts(i, StageState::ColorOp);
    // The words of this and later stages stay zero, and the fragment generator stops at the first
    // zero operation. With stage 0 disabled, whatever stage 1 holds is not recorded.
    if (cop == static_cast<uint32_t>(TextureOp::Disable) || cop == 0) break;  // ends the cascade
    uint64_t& w = k.stage[i];
    uint32_t aop = s.ts(i, StageState::AlphaOp);
    if (aop == 0) aop = static_cast<uint32_t>(TextureOp::Disable);
    if (IsBump(cop)) aop = static_cast<uint32_t>(TextureOp::Disable);  // a bump stage has no colour output
    Put(&w, ffkey::kColorOpShift, 5, cop);
    if (!IsBump(cop)) {
      Put(&w, ffkey::kColorArg1Shift, 6, s.ts(i, StageState::ColorArg1));
      Put(&w, ffkey::kColorArg2Shift, 6, s.ts(i, StageState::ColorArg2));
    }
    Put(&w, ffkey::kAlphaOpShift, 5, aop);
    if (aop != static_cast<uint32_t>(TextureOp::Disable)) {
      Put(&w, ffkey::kAlphaArg1Shift, 6, s.ts(i, StageState::AlphaArg1));
      Put(&w, ffkey::kAlphaArg2Shift, 6, s.ts(i, StageState::AlphaArg2));
    }
    bool sampled = UsesTexture(cop, s.ts(i, StageState::ColorArg1), s.ts(i, StageState::ColorArg2)) ||
                   UsesTexture(aop, s.ts(i, StageState::AlphaArg1), s.ts(i, StageState::AlphaArg2));
    // The stage after a bump stage samples at perturbed coordinates, so it needs its coordinates too.
    if (sampled) {
      // TexCoordIndex packs two things: 0x20001 gives set 1 and generation mode 2. The vertex
      // shader then uses the view-space position and ignores the set; only mode 0 reads the
      // vertex's own coordinates.
      uint32_t tci_value = s.ts(i, StageState::TexCoordIndex);
      Put(&w, ffkey::kTexSetShift, 3, tci_value & 0x7);
      Put(&w, ffkey::kTexGenShift, 2, (tci_value >> 16) & 0x3);
      uint32_t flags = s.ts(i, StageState::TextureTransformFlags);
      Put(&w, ffkey::kTexCountXShift, 3, flags & 0x7);
      Put(&w, ffkey::kProjectedShift, 1, (flags & ttff::kProjected) != 0);
    }
  }
  // A bump stage with nothing after it perturbs nothing; it still passes the current colour on.
  return k;
}

namespace {

const char* kHeader = "#version 330 core\n";

// Builds the GLSL operand for one argument. The result is a single name, a constructor call or a
// parenthesised difference, so OpExpr can append .a or .rgb or multiply it without changing the
// grouping.
std::string ArgExpr(uint64_t a, int stage) {
  std::string base;
  switch (a & arg::kSourceMask) {
    case arg::kDiffuse: base = "diffuse"; break;
    case arg::kCurrent: base = "current"; break;
    case arg::kTexture: base = "tex" + std::to_string(stage); break;
    case arg::kTFactor: base = "u_tfactor"; break;
    case arg::kSpecular: base = "specular"; break;
    default: base = "temp"; break;
  }
  if (a & arg::kAlphaReplicate) base = "vec4(" + base + ".a)";
  if (a & arg::kComplement) base = "(vec4(1.0) - " + base + ")";
  return base;
}

// The stage operation as a vec4 expression over a1 and a2.
std::string OpExpr(uint64_t op, const std::string& a1, const std::string& a2, int stage) {
  std::string tex = "tex" + std::to_string(stage);
  // No result is limited here; the fragment generator clamps after applying the operation.
  // AddSigned2x of 0.75 and 0.75, for instance, gives 2 * (1.5 - 0.5) = 2 and ends as 1.
  switch (static_cast<TextureOp>(op)) {
    case TextureOp::SelectArg1: return a1;
    case TextureOp::SelectArg2: return a2;
    case TextureOp::Modulate: return a1 + " * " + a2;
    case TextureOp::Modulate2x: return "2.0 * " + a1 + " * " + a2;
    case TextureOp::Modulate4x: return "4.0 * " + a1 + " * " + a2;
    case TextureOp::Add: return a1 + " + " + a2;
    case TextureOp::AddSigned: return a1 + " + " + a2 + " - vec4(0.5)";
    case TextureOp::AddSigned2x: return "2.0 * (" + a1 + " + " + a2 + " - vec4(0.5))";
    case TextureOp::Subtract: return a1 + " - " + a2;
    case TextureOp::AddSmooth: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    // mix returns its first argument at weight 0, so a2 comes first: a diffuse alpha of 0.25 gives
    // a quarter of a1 plus three quarters of a2.
    case TextureOp::BlendDiffuseAlpha: return "mix(" + a2 + ", " + a1 + ", diffuse.a)";
    case TextureOp::BlendTextureAlpha: return "mix(" + a2 + ", " + a1 + ", " + tex + ".a)";
    case TextureOp::BlendFactorAlpha: return "mix(" + a2 + ", " + a1 + ", u_tfactor.a)";
    case TextureOp::BlendCurrentAlpha: return "mix(" + a2 + ", " + a1 + ", current.a)";
    case TextureOp::ModulateAlphaAddColor: return "(" + a1 + " + " + a1 + ".a * " + a2 + ")";
    case TextureOp::DotProduct3: return "vec4(4.0 * dot(" + a1 + ".rgb - vec3(0.5), " + a2 + ".rgb - vec3(0.5)))";
    default: return a1 + " * " + a2;  // operations the drawing code never uses behave as Modulate
  }
}

}  // namespace

// Branching on the key happens while the text is built, not in the shader. Inputs are declared
// just for what the vertex format has, and later uses of them rest on the same key bits.
std::string FixedFunctionVertexSource(const FixedFunctionKey& key) {
  const uint64_t v = key.vertex;
  bool pretransformed = Field(v, ffkey::kPretransformedShift, 1);
  bool has_normal = Field(v, ffkey::kHasNormalShift, 1);
  bool has_diffuse = Field(v, ffkey::kHasDiffuseShift, 1);
  bool has_specular = Field(v, ffkey::kHasSpecularShift, 1);
  int tex_count = static_cast<int>(Field(v, ffkey::kTexCountShift, 3));
  bool lit = Field(v, ffkey::kLightingShift, 1);
  bool flat = Field(v, ffkey::kFlatShift, 1);
  std::ostringstream o;
  o << kHeader;
  const char* q = flat ? "flat out" : "out";
  o << "in vec4 in_position;\n";
  if (has_normal) o << "in vec3 in_normal;\n";
  if (has_diffuse) o << "in vec4 in_color;\n";
  if (has_specular) o << "in vec4 in_specular;\n";
  for (int i = 0; i < tex_count; ++i) o << "in vec4 in_texcoord" << i << ";\n";
  o << "uniform mat4 u_world_view;\nuniform mat4 u_projection;\nuniform mat3 u_normal_matrix;\n"
       "uniform vec4 u_viewport;\nuniform vec2 u_pixel_offset;\n";
  for (uint32_t s = 0; s < kEmulatedStages; ++s) o << "uniform mat4 u_texture_matrix" << s << ";\n";
  if (lit) {
    o << "uniform vec4 u_mat_diffuse, u_mat_ambient, u_mat_specular, u_mat_emissive;\nuniform float u_mat_power;\n"
         "uniform vec4 u_light_diffuse, u_light_specular, u_light_ambient, u_global_ambient;\n"
         "uniform vec3 u_light_direction;\n";
  }
  o << q << " vec4 v_diffuse;\n" << q << " vec4 v_specular;\n";
  for (uint32_t s = 0; s < kEmulatedStages; ++s) o << "out vec4 v_tex" << s << ";\n";
  o << "void main() {\n";
  o << "  vec3 view_pos = vec3(0.0);\n  vec3 normal = vec3(0.0);\n";
  // In a 640 by 480 viewport at the origin, x = -0.5 maps to -1 and x = 639.5 to 1. Multiplying by
  // w cancels the divide the GPU performs, and an rhw of 0 is taken as w = 1. y needs no flip
  // here, as pixel rows already count from the top.
  if (pretransformed) {
    // x, y are render-target pixels; rhw is 1 / w for perspective-correct interpolation.
    o << "  float w = in_position.w != 0.0 ? 1.0 / in_position.w : 1.0;\n"
         "  vec2 ndc = (in_position.xy + vec2(0.5) - u_viewport.xy) / u_viewport.zw * 2.0 - 1.0;\n"
         "  gl_Position = vec4(ndc * w, (in_position.z * 2.0 - 1.0) * w, w);\n";
  } else {
    // Row-vector matrices arrive transposed, so M * v here is D3D's v x M. y is flipped so that
    // row 0 of every target is the top; Direct3D's depth range 0..w becomes GL's -w..w.
    o << "  vec4 vp = u_world_view * vec4(in_position.xyz, 1.0);\n  view_pos = vp.xyz;\n"
         "  vec4 clip = u_projection * vp;\n"
         "  gl_Position = vec4(clip.x + u_pixel_offset.x * clip.w, -clip.y + u_pixel_offset.y * clip.w,"
         " 2.0 * clip.z - clip.w, clip.w);\n";
    if (has_normal) {
      o << "  normal = u_normal_matrix * in_normal;\n";
      if (Field(v, ffkey::kNormalizeShift, 1)) o << "  normal = normalize(normal);\n";
    }
  }
  if (lit) {
    auto src = [&](int shift, const char* material) -> std::string {
      uint64_t f = Field(v, shift, 2);
      if (f == 1) return "in_color";
      if (f == 2) return "in_specular";
      return material;
    };
    o << "  vec4 md = " << src(ffkey::kDiffuseSrcShift, "u_mat_diffuse") << ";\n";
    o << "  vec4 ma = " << src(ffkey::kAmbientSrcShift, "u_mat_ambient") << ";\n";
    o << "  vec4 ms = " << src(ffkey::kSpecularSrcShift, "u_mat_specular") << ";\n";
    o << "  vec4 me = " << src(ffkey::kEmissiveSrcShift, "u_mat_emissive") << ";\n";
    o << "  vec3 ambient = u_global_ambient.rgb;\n  vec3 lit_diffuse = vec3(0.0);\n  vec3 lit_specular = vec3(0.0);\n";
    // Without the light, global ambient and emissive still count. The direction points away from
    // the light, hence the negation, and must be in view space like the normal. Direction (0, 0,
    // 1) on a normal of (0, 0, -1) gives ndl = 1; faces turned away get neither diffuse nor
    // specular.
    if (Field(v, ffkey::kLightShift, 1)) {
      o << "  vec3 L = -u_light_direction;\n  float ndl = dot(normal, L);\n"
           "  ambient += u_light_ambient.rgb;\n"
           "  if (ndl > 0.0) {\n"
           "    lit_diffuse = md.rgb * u_light_diffuse.rgb * ndl;\n";
      if (Field(v, ffkey::kSpecularEnableShift, 1)) {
        // View space has the eye at the origin looking along +z. A local viewer gets a direction
        // per vertex; otherwise all vertices share (0, 0, -1), as if the eye were far away.
        if (Field(v, ffkey::kLocalViewerShift, 1))
          o << "    vec3 to_eye = normalize(-view_pos);\n";
        else
          o << "    vec3 to_eye = vec3(0.0, 0.0, -1.0);\n";
        o << "    vec3 H = normalize(to_eye + L);\n"
             "    float ndh = max(dot(normal, H), 0.0);\n"
             "    lit_specular = ms.rgb * u_light_specular.rgb * pow(ndh, u_mat_power);\n";
      }
      o << "  }\n";
    }
    // Alpha comes from the diffuse source alone, untouched by the light. An ambient product of 0.2
    // plus 0.9 of diffuse light clamps from 1.1 to 1 here, before interpolation.
    o << "  v_diffuse = vec4(clamp(me.rgb + ma.rgb * ambient + lit_diffuse, 0.0, 1.0), clamp(md.a, 0.0, 1.0));\n"
         "  v_specular = vec4(clamp(lit_specular, 0.0, 1.0), 0.0);\n";
  } else {
    o << "  v_diffuse = " << (has_diffuse ? "in_color" : "vec4(1.0)") << ";\n";
    o << "  v_specular = " << (has_specular ? "in_specular" : "vec4(0.0)") << ";\n";
  }
  // Outputs are written for unused stages too, since the fragment shader declares them all. The
  // generated braces give each stage its own tc, which stays zero when the chosen set is not in
  // the format.
  for (uint32_t s = 0; s < kEmulatedStages; ++s) {
    uint64_t w = key.stage[s];
    int set = static_cast<int>(Field(w, ffkey::kTexSetShift, 3));
    uint64_t gen = Field(w, ffkey::kTexGenShift, 2);
    int count = static_cast<int>(Field(w, ffkey::kTexCountXShift, 3));
    bool projected = Field(w, ffkey::kProjectedShift, 1);
    o << "  {\n    vec4 tc = vec4(0.0);\n";
    if (gen == 2) {
      o << "    tc = vec4(view_pos, 1.0);\n";
    } else if (gen == 1) {
      o << "    tc = vec4(normal, 1.0);\n";
    } else if (gen == 3) {
      o << "    tc = vec4(reflect(normalize(view_pos), normal), 1.0);\n";
    } else if (set < tex_count) {
      // Direct3D pads an n-component coordinate with a 1 then zeros before the texture transform.
      int n = static_cast<int>(Field(v, ffkey::kTexSizeShift + 2 * set, 2)) + 1;
      if (n == 1) o << "    tc = vec4(in_texcoord" << set << ".x, 1.0, 0.0, 0.0);\n";
      else if (n == 2) o << "    tc = vec4(in_texcoord" << set << ".xy, 1.0, 0.0);\n";
      else o << "    tc = in_texcoord" << set << ";\n";
    }
    if (count > 0) {
      o << "    tc = u_texture_matrix" << s << " * tc;\n";
      if (projected) {
        // The divisor is the last component the transform yields: a count of 3 divides by z, a
        // count of 4 by w. A zero divisor skips the division.
        static const char* kComp[5] = {"w", "x", "y", "z", "w"};
        o << "    if (tc." << kComp[count] << " != 0.0) tc.xy /= tc." << kComp[count] << ";\n";
      }
    }
    o << "    v_tex" << s << " = tc;\n  }\n";
  }
  o << "}\n";
  return o.str();
}

// Emits the texture cascade as one block per stage. current carries the colour from stage to
// stage, while bump and luminance carry a bump stage's result to the stage after it.
std::string FixedFunctionFragmentSource(const FixedFunctionKey& key) {
  const uint64_t v = key.vertex;
  bool flat = Field(v, ffkey::kFlatShift, 1);
  // GLSL 3.30 needs the flat qualifier to agree across the two shaders, so both generators derive
  // it from the same key bit. Texture coordinates are interpolated in either shade mode.
  const char* q = flat ? "flat in" : "in";
  std::ostringstream o;
  o << kHeader;
  o << q << " vec4 v_diffuse;\n" << q << " vec4 v_specular;\n";
  for (uint32_t s = 0; s < kEmulatedStages; ++s) o << "in vec4 v_tex" << s << ";\n";
  for (uint32_t s = 0; s < kEmulatedStages; ++s) o << "uniform sampler2D u_sampler" << s << ";\n";
  o << "uniform vec4 u_tfactor;\nuniform vec4 u_bump_matrix;\nuniform vec2 u_bump_luminance;\nuniform float u_alpha_ref;\n"
       "out vec4 frag_color;\n";
  o << "void main() {\n"
       "  vec4 diffuse = v_diffuse;\n  vec4 specular = v_specular;\n  vec4 current = diffuse;\n"
       "  vec4 temp = vec4(0.0);\n  vec2 bump = vec2(0.0);\n  float luminance = 1.0;\n";
  for (uint32_t s = 0; s < kEmulatedStages; ++s) {
    uint64_t w = key.stage[s];
    uint64_t cop = Field(w, ffkey::kColorOpShift, 5);
    if (cop == 0) break;
    o << "  {\n";
    // Stage 1 after a bump stage samples at coordinates moved by the bump matrix (u_bump_matrix
    // holds M00, M01, M10, M11 of stage 0).
    std::string coord = "v_tex" + std::to_string(s) + ".xy";
    if (s > 0 && IsBump(Field(key.stage[s - 1], ffkey::kColorOpShift, 5))) coord += " + bump";
    // The sample is taken for each active stage even if no argument names it, so a reference to it
    // made by ArgExpr or OpExpr resolves.
    o << "    vec4 tex" << s << " = texture(u_sampler" << s << ", " << coord << ");\n";
    if (s > 0 && Field(key.stage[s - 1], ffkey::kColorOpShift, 5) == static_cast<uint64_t>(TextureOp::BumpEnvMapLuminance))
      o << "    tex" << s << ".rgb *= luminance;\n";
    if (IsBump(cop)) {
      // This is the row vector (du, dv) times the matrix: du = 0.5 and dv = 0 with M00 = 0.1 and
      // M01 = 0 move the next lookup by (0.05, 0). current is not assigned, so it passes through.
      o << "    bump = vec2(tex" << s << ".x * u_bump_matrix.x + tex" << s << ".y * u_bump_matrix.z, tex" << s
        << ".x * u_bump_matrix.y + tex" << s << ".y * u_bump_matrix.w);\n";
      if (cop == static_cast<uint64_t>(TextureOp::BumpEnvMapLuminance))
        o << "    luminance = clamp(tex" << s << ".z * u_bump_luminance.x + u_bump_luminance.y, 0.0, 1.0);\n";
    } else {
      std::string c1 = ArgExpr(Field(w, ffkey::kColorArg1Shift, 6), s);
      std::string c2 = ArgExpr(Field(w, ffkey::kColorArg2Shift, 6), s);
      o << "    vec3 color = clamp((" << OpExpr(cop, c1, c2, s) << ").rgb, 0.0, 1.0);\n";
      uint64_t aop = Field(w, ffkey::kAlphaOpShift, 5);
      if (aop == static_cast<uint64_t>(TextureOp::Disable)) {
        o << "    float alpha = current.a;\n";
      } else {
        std::string x1 = ArgExpr(Field(w, ffkey::kAlphaArg1Shift, 6), s);
        std::string x2 = ArgExpr(Field(w, ffkey::kAlphaArg2Shift, 6), s);
        o << "    float alpha = clamp((" << OpExpr(aop, x1, x2, s) << ").a, 0.0, 1.0);\n";
      }
      // Assigned only after both expressions are evaluated, because colour and alpha must both
      // read the value the previous stage left.
      o << "    current = vec4(color, alpha);\n";
    }
    o << "  }\n";
  }
  if (Field(v, ffkey::kSpecularEnableShift, 1)) o << "  current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);\n";
  if (Field(v, ffkey::kAlphaTestShift, 1)) {
    // Direct3D compares the 8-bit alpha with the reference value.
    static const char* kOps[9] = {"", "false", "<", "==", "<=", ">", "!=", ">=", "true"};
    // The function number indexes kOps: 7 gives a8 >= u_alpha_ref, so an alpha of 0.5 becomes a8 =
    // 128 and passes a reference of 128. The uniform is therefore on a 0 to 255 scale. The text is
    // the pass condition, hence the negation before discard.
    uint64_t func = Field(v, ffkey::kAlphaFuncShift, 4);
    if (func >= 1 && func <= 8) {
      std::string cmp = (func == 1 || func == 8) ? kOps[func] : std::string("a8 ") + kOps[func] + " u_alpha_ref";
      o << "  float a8 = floor(current.a * 255.0 + 0.5);\n  if (!(" << cmp << ")) discard;\n";
    }
  }
  o << "  frag_color = current;\n}\n";
  return o.str();
}

// Has to run before linking, as the locations take effect only then. Fixed slots let one vertex
// attribute setup serve different programs, and names a shader lacks do no harm.
void BindVertexAttributes(GLuint program) {
  glBindAttribLocation(program, attrib::kPosition, "in_position");
  glBindAttribLocation(program, attrib::kNormal, "in_normal");
  glBindAttribLocation(program, attrib::kDiffuse, "in_color");
  glBindAttribLocation(program, attrib::kSpecular, "in_specular");
  for (GLuint i = 0; i < kMaxTexCoordSets; ++i)
    glBindAttribLocation(program, attrib::kTexCoord0 + i, ("in_texcoord" + std::to_string(i)).c_str());
}

namespace {
GLuint Compile(GLenum type, const std::string& source, std::string* log) {
  GLuint shader = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buffer[4096];
    GLsizei len = 0;
    glGetShaderInfoLog(shader, sizeof buffer, &len, buffer);
    if (log) *log = std::string(type == GL_VERTEX_SHADER ? "vertex shader: " : "fragment shader: ") + std::string(buffer, len);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}
}  // namespace

// The caller owns the returned program. On each failure path the objects created so far are
// deleted and 0 is returned, leaving the caller nothing to release.
GLuint LinkProgram(const std::string& vertex, const std::string& fragment, std::string* log) {
  GLuint vs = Compile(GL_VERTEX_SHADER, vertex, log);
  if (!vs) return 0;
  GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment, log);
  if (!fs) {
    glDeleteShader(vs);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  BindVertexAttributes(program);
  glBindFragDataLocation(program, 0, "frag_color");
  glLinkProgram(program);
  // Attached shaders are only flagged by this and go away with the program, so both can be
  // released before the link result is known.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char buffer[4096];
    GLsizei len = 0;
    glGetProgramInfoLog(program, sizeof buffer, &len, buffer);
    if (log) *log = "link: " + std::string(buffer, len);
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

FixedFunctionCache::~FixedFunctionCache() {
  for (auto& [key, p] : programs_)
    if (p.program) glDeleteProgram(p.program);
}

// Zeroes the stored generation of each uniform group but keeps the programs and their locations.
// No GL call is made here; the uploads are left to the code that compares generations.
void FixedFunctionCache::InvalidateUniforms() {
  for (auto& [key, p] : programs_) {
    p.transform_gen = p.viewport_gen = p.texture_matrix_gen = p.tfactor_gen = p.bump_gen = p.lighting_gen = p.alpha_gen = 0;
  }
}

FixedFunctionProgram* FixedFunctionCache::Get(const FixedFunctionKey& key) {
  auto it = programs_.find(key);
  // A stored failure has program 0 and yields null at once, so a key that cannot be built is
  // compiled and reported just once.
  if (it != programs_.end()) return it->second.program ? &it->second : nullptr;
  FixedFunctionProgram p;
  std::string log;
  p.program = LinkProgram(FixedFunctionVertexSource(key), FixedFunctionFragmentSource(key), &log);
  if (!p.program) {
    std::fprintf(stderr, "saverloom gfx: fixed-function program failed (%s)\n", log.c_str());
    programs_.emplace(key, p);
    return nullptr;
  }
  // Uniforms the linker dropped as unused get location -1, which glUniform calls ignore, so one
  // list of lookups serves lit and unlit programs alike.
  GLuint g = p.program;
  p.world_view = glGetUniformLocation(g, "u_world_view");
  p.projection = glGetUniformLocation(g, "u_projection");
  p.normal_matrix = glGetUniformLocation(g, "u_normal_matrix");
  p.viewport = glGetUniformLocation(g, "u_viewport");
  p.pixel_offset = glGetUniformLocation(g, "u_pixel_offset");
  for (uint32_t s = 0; s < kEmulatedStages; ++s) {
    p.texture_matrix[s] = glGetUniformLocation(g, ("u_texture_matrix" + std::to_string(s)).c_str());
    p.sampler[s] = glGetUniformLocation(g, ("u_sampler" + std::to_string(s)).c_str());
  }
  p.tfactor = glGetUniformLocation(g, "u_tfactor");
  p.bump_matrix = glGetUniformLocation(g, "u_bump_matrix");
  p.bump_luminance = glGetUniformLocation(g, "u_bump_luminance");
  p.alpha_ref = glGetUniformLocation(g, "u_alpha_ref");
  p.mat_diffuse = glGetUniformLocation(g, "u_mat_diffuse");
  p.mat_ambient = glGetUniformLocation(g, "u_mat_ambient");
  p.mat_specular = glGetUniformLocation(g, "u_mat_specular");
  p.mat_emissive = glGetUniformLocation(g, "u_mat_emissive");
  p.mat_power = glGetUniformLocation(g, "u_mat_power");
  p.light_diffuse = glGetUniformLocation(g, "u_light_diffuse");
  p.light_specular = glGetUniformLocation(g, "u_light_specular");
  p.light_ambient = glGetUniformLocation(g, "u_light_ambient");
  p.light_direction = glGetUniformLocation(g, "u_light_direction");
  p.global_ambient = glGetUniformLocation(g, "u_global_ambient");
  // Samplers are fixed: stage i samples texture unit i.
  GLint previous = 0;
  // glUniform1i writes to the program in use, so the new one is bound for a moment and the
  // caller's binding is put back.
  glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
  glUseProgram(g);
  for (uint32_t s = 0; s < kEmulatedStages; ++s)
    if (p.sampler[s] >= 0) glUniform1i(p.sampler[s], static_cast<GLint>(s));
  glUseProgram(static_cast<GLuint>(previous));
  // Stored last, once the locations are filled in, because the map keeps a copy of p. The returned
  // pointer refers to that entry, which the cache goes on owning.
  auto [pos, inserted] = programs_.emplace(key, p);
  return &pos->second;
}

}  // namespace saverloom::gfx
