// Our effects on the GL device: the parser of the text format, one GL program per pass, the parameter table
// (the union of the passes' uniforms, values kept on the CPU with a version each), and the
// pass protocol over the GL device (program override, state save and restore).
#include "platform/gfx/effect.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <unordered_map>

#include "platform/gfx/gl/fixed_function_program.h"
#include "platform/gfx/gl/gl_device.h"

namespace saverloom::gfx {

namespace {

// Build compares this with the start of the first line only, so text after it, such as a carriage
// return, is accepted.
constexpr const char* kMagic = "saverloom-effect 1";

// GLSL put in front of a pass's own vertex blocks. In saverloom_clip the shift of p.w / width is
// half a pixel: clip x spans 2w, so on a viewport 800 wide w / 800 is 0.5 pixel. Depth 0 becomes
// -w and depth w stays w. A shader gets this conversion only by calling the function; nothing here
// wraps its main.
const char* kVertexPrelude =
    "#version 330 core\n"
    "in vec4 in_position;\nin vec3 in_normal;\nin vec4 in_color;\nin vec4 in_specular;\n"
    "in vec4 in_texcoord0;\nin vec4 in_texcoord1;\nin vec4 in_texcoord2;\nin vec4 in_texcoord3;\n"
    "uniform vec4 saverloom_viewport;\n"
    // The device's world x view x projection, for passes that transform as the fixed-function
    // pipeline would (Direct3D effects whose passes set no vertex shader).
    "uniform mat4 saverloom_transform;\n"
    // Direct3D clip space to GL's: y flipped (row 0 is the top of every target), depth 0..w to
    // -w..w, and Direct3D's pixel centres (integer coordinates) moved to GL's (+0.5).
    "vec4 saverloom_clip(vec4 p) {\n"
    "  return vec4(p.x + p.w / saverloom_viewport.z, -p.y + p.w / saverloom_viewport.w, 2.0 * p.z - p.w, p.w);\n"
    "}\n"
    "#line 1\n";
// gl_FragCoord counts rows from the bottom of the window but from the top of a texture target
// (drawn y-flipped): saverloom_window_rows is the window's height while drawing into it, else 0,
// so an effect reading a target at its own pixel reads the same row in both.
const char* kFragmentPrelude =
    "#version 330 core\nout vec4 frag_color;\n"
    "uniform float saverloom_window_rows;\n"
    "vec4 saverloom_frag_coord() {\n"
    "  return saverloom_window_rows > 0.0 ? vec4(gl_FragCoord.x, saverloom_window_rows - gl_FragCoord.y, gl_FragCoord.zw)\n"
    "                                     : gl_FragCoord;\n"
    "}\n"
    "#define gl_FragCoord saverloom_frag_coord()\n"
    "#line 1\n";

struct NamedValue {
  const char* name;
  uint32_t value;
};

// Render states a pass may set, by their Direct3D names.
const NamedValue kRenderStates[] = {
    {"ZEnable", 7}, {"FillMode", 8}, {"ShadeMode", 9}, {"ZWriteEnable", 14}, {"AlphaTestEnable", 15},
    {"SrcBlend", 19}, {"DestBlend", 20}, {"CullMode", 22}, {"ZFunc", 23}, {"AlphaRef", 24}, {"AlphaFunc", 25},
    {"AlphaBlendEnable", 27}, {"SpecularEnable", 29}, {"TextureFactor", 60}, {"Lighting", 137},
    {"ColorWriteEnable", 168}, {"BlendOp", 171},
};
// Values by name; "None" depends on the state (cull none is 1, filter none is 0).
const NamedValue kValues[] = {
    {"False", 0}, {"True", 1}, {"Zero", 1}, {"One", 2}, {"SrcColor", 3}, {"InvSrcColor", 4}, {"SrcAlpha", 5},
    {"InvSrcAlpha", 6}, {"DestAlpha", 7}, {"InvDestAlpha", 8}, {"DestColor", 9}, {"InvDestColor", 10},
    {"CW", 2}, {"CCW", 3}, {"Never", 1}, {"Less", 2}, {"Equal", 3}, {"LessEqual", 4}, {"Greater", 5},
    {"NotEqual", 6}, {"GreaterEqual", 7}, {"Always", 8}, {"Add", 1}, {"Subtract", 2}, {"RevSubtract", 3},
    {"Min", 4}, {"Max", 5}, {"Point", 1}, {"Linear", 2}, {"Anisotropic", 3}, {"Wrap", 1}, {"Mirror", 2},
    {"Clamp", 3}, {"Border", 4}, {"Flat", 1}, {"Gouraud", 2}, {"Solid", 3}, {"Wireframe", 2},
};
const NamedValue kSamplerStates[] = {
    {"AddressU", 1}, {"AddressV", 2}, {"AddressW", 3}, {"BorderColor", 4}, {"MagFilter", 5}, {"MinFilter", 6}, {"MipFilter", 7},
};

// Names must match exactly, case included. On a miss *out is left untouched, so callers must test
// the result before reading it.
bool Lookup(const NamedValue* table, size_t n, const std::string& name, uint32_t* out) {
  for (size_t i = 0; i < n; ++i)
    if (name == table[i].name) {
      *out = table[i].value;
      return true;
    }
  return false;
}

// Names are tried before numbers. One table serves render and sampler states alike, so equal
// numbers under different names, such as Zero and Never (both 1), are expected.
bool ParseValue(const std::string& key, const std::string& text, uint32_t* out) {
  if (text == "None") {
    *out = (key == "CullMode") ? 1u : 0u;
    return true;
  }
  if (Lookup(kValues, std::size(kValues), text, out)) return true;
  try {
    size_t used = 0;
    // Base 0 lets the prefix choose: 0x1F gives 31, 010 is octal 8 and 10 is ten. stoul stops at
    // the first bad character, so `used` tells 12abc (2 of 5 read) from a whole number. It throws
    // on text without digits or out of range, which the catch turns into a plain failure.
    unsigned long v = std::stoul(text, &used, 0);
    if (used != text.size()) return false;
    *out = static_cast<uint32_t>(v);
    return true;
  } catch (...) {
    return false;
  }
}

// Key=Value tokens after the first `skip` words of a line.
bool ParseAssignments(std::istringstream& in, std::vector<std::pair<std::string, std::string>>* out) {
  std::string token;
  while (in >> token) {
    auto eq = token.find('=');
    // Rejects a token without '=', with an empty key or with an empty value. Spaces around '='
    // therefore fail too: "ZEnable = True" arrives as three tokens, and the first has no '='.
    if (eq == std::string::npos || eq == 0 || eq + 1 == token.size()) return false;
    out->push_back({token.substr(0, eq), token.substr(eq + 1)});
  }
  // A line with no assignments at all also succeeds and leaves the list empty.
  return true;
}

// What the parser collects for a pass. The vertex and fragment strings hold block names separated
// by spaces, not GLSL; LinkPasses looks them up once the whole text is read, so a pass may name a
// block defined further down.
struct PassDesc {
  std::string name, vertex, fragment;
  std::vector<std::pair<RenderState, uint32_t>> states;
};
struct TechniqueDesc {
  std::string name;
  std::vector<PassDesc> passes;
};
struct SamplerDesc {
  std::vector<std::pair<SamplerState, uint32_t>> states;
};

// One entry of the table shared by the passes. Numbers are kept as floats even for int and bool
// uniforms and converted on upload.
struct Parameter {
  GLenum type = 0;
  int components = 0;  // floats per element (16 for a matrix); 0 for a texture
  int count = 1;       // array length
  std::vector<float> values;
  std::shared_ptr<Texture> texture;
  // Starts at 1 while a binding's `uploaded` starts at 0, so the first draw uploads the value even
  // if nobody has set it.
  uint64_t version = 1;
};

struct PassProgram {
  GLuint program = 0;
  std::vector<std::pair<RenderState, uint32_t>> states;
  // Ties a uniform of this program to its shared parameter. Each program has its own copy of a
  // uniform in GL, so the version last uploaded is tracked here and not in the parameter.
  struct Binding {
    Parameter* parameter;
    std::string name;
    GLint location;
    uint64_t uploaded = 0;
    int unit = -1;  // texture unit of a sampler
  };
  std::vector<Binding> bindings;
  // These locations stay -1 when the linked program does not use the uniform; BeforeDraw then
  // skips it.
  GLint viewport = -1;
  GLint transform = -1;
  GLint windowRows = -1;
};

// Build parses the text and links the programs. A caller then goes through Begin, BeginPass,
// draws, EndPass and End. Setters write to the CPU table only, and BeforeDraw brings the current
// program up to date. While a pass is active the effect is installed as the device's program
// override, which is how the device reaches program() and BeforeDraw.
class GlEffect final : public Effect, public ProgramOverride {
 public:
  GlEffect(GlDevice* device, std::shared_ptr<DeviceLink> keep) : device_(device), link_(std::move(keep)) {}
  ~GlEffect() override {
    // The link outlives the device and holds null once it is gone; device_ must not be touched
    // then, so the GL names are left alone.
    if (!link_->device) return;
    device_->Use();
    // Without this the device would keep a pointer to a destroyed override.
    if (active_pass_) device_->SetProgramOverride(nullptr);
    for (auto& t : programs_)
      for (auto& p : t) glDeleteProgram(p.program);
  }

  bool Build(const std::string& text, std::string* error);

  // The first technique of that name wins if the text repeats one. An unknown name keeps the
  // current choice.
  bool SetTechnique(const std::string& name) override {
    for (size_t i = 0; i < techniques_.size(); ++i)
      if (techniques_[i].name == name) {
        current_ = i;
        return true;
      }
    return false;
  }
  // The index is valid because Build refuses a text without techniques.
  const std::string& CurrentTechnique() const override { return techniques_[current_].name; }
  bool SetFloat(const std::string& name, float value) override { return SetFloatArray(name, &value, 1); }
  // count is in floats, not array elements. For a vec4[3] (12 floats) a count of 20 copies 12, and
  // a count of 4 replaces the first element and keeps the rest. Textures are refused, having no
  // components.
  bool SetFloatArray(const std::string& name, const float* values, uint32_t count) override {
    auto it = parameters_.find(name);
    if (it == parameters_.end() || it->second.components == 0 || !values) return false;
    Parameter& p = it->second;
    size_t n = std::min<size_t>(count, p.values.size());
    std::copy(values, values + n, p.values.begin());
    p.version++;
    return true;
  }
  bool SetMatrix(const std::string& name, const Matrix& m) override { return SetFloatArray(name, m.data(), 16); }
  bool SetTexture(const std::string& name, std::shared_ptr<Texture> texture) override {
    auto it = parameters_.find(name);
    if (it == parameters_.end() || it->second.components != 0) return false;
    it->second.texture = std::move(texture);
    it->second.version++;
    // BeginPass has already bound the textures by now, so a change inside a pass must be bound
    // here to reach the next draw.
    if (active_pass_) BindTextures();
    return true;
  }
  // Answers from the CPU copy, so it needs no GL context and sees values not yet uploaded.
  bool GetFloatArray(const std::string& name, std::vector<float>* values) const override {
    auto it = parameters_.find(name);
    if (it == parameters_.end() || it->second.components == 0) return false;
    *values = it->second.values;
    return true;
  }
  bool HasParameter(const std::string& name) const override { return parameters_.count(name) != 0; }

  // Snapshots the device state for End to restore. Begin cannot be nested, and it is refused
  // between OnLostDevice and OnResetDevice.
  Result Begin(uint32_t* passes, uint32_t) override {
    if (lost_ || begun_ || !link_->device) return Result::InvalidCall;
    device_->Use();
    begun_ = true;
    saved_ = device_->state();
    for (uint32_t u = 0; u < kSamplerCount; ++u) saved_textures_[u] = device_->GetTexture(u);
    if (passes) *passes = static_cast<uint32_t>(techniques_[current_].passes.size());
    return Result::Ok;
  }
  // Allowed only between Begin and End with no other pass open. The override goes in last, when
  // the pass's states, samplers and textures are in place.
  Result BeginPass(uint32_t pass) override {
    if (!begun_ || active_pass_ || pass >= techniques_[current_].passes.size()) return Result::InvalidCall;
    // Must come before BindTextures, which reads the active pass.
    active_pass_ = &programs_[current_][pass];
    for (auto& [state, value] : active_pass_->states) device_->SetRenderState(state, value);
    for (auto& b : active_pass_->bindings)
      if (b.unit >= 0) {
        // Sampler blocks are matched by the GLSL uniform's name, so one block serves every pass
        // that declares that name. A block whose name no program uses has no effect.
        auto s = samplers_.find(b.name);
        if (s != samplers_.end())
          for (auto& [state, value] : s->second.states) device_->SetSamplerState(static_cast<uint32_t>(b.unit), state, value);
      }
    BindTextures();
    device_->SetProgramOverride(this);
    return Result::Ok;
  }
  // Nothing to push: BeforeDraw compares versions at the draw itself, so changed values arrive
  // without this call.
  Result CommitChanges() override { return active_pass_ ? Result::Ok : Result::InvalidCall; }
  // Leaves the pass's render and sampler states set. In a technique with several passes, what pass
  // 0 sets still holds in pass 1 unless that pass sets it again; End puts them back.
  Result EndPass() override {
    if (!active_pass_) return Result::InvalidCall;
    device_->SetProgramOverride(nullptr);
    active_pass_ = nullptr;
    return Result::Ok;
  }
  Result End() override {
    if (!begun_) return Result::InvalidCall;
    if (active_pass_) EndPass();
    // Restore only what the passes change (render states, sampler states, texture units), so
    // that transforms and other states the caller set inside Begin / End stay as set.
    for (auto& t : programs_[current_])
      for (auto& [state, value] : t.states) device_->SetRenderState(state, saved_.rs(state));
    // Unit numbers restart at 0 in each pass, so a unit may be restored more than once, with the
    // same saved values. All sampler slots of a used unit go back, not just those a sampler block
    // named.
    for (auto& t : programs_[current_])
      for (auto& b : t.bindings)
        if (b.unit >= 0) {
          uint32_t u = static_cast<uint32_t>(b.unit);
          for (uint32_t s = 0; s < kSamplerStateSlots; ++s)
            device_->SetSamplerState(u, static_cast<SamplerState>(s), saved_.sampler[u][s]);
          device_->SetTexture(u, saved_textures_[u]);
        }
    begun_ = false;
    return Result::Ok;
  }
  void OnLostDevice() override {
    lost_ = true;
    // Render targets bound as parameters (scene copies, glow targets) would keep the device
    // from resetting; their users bind them again every frame.
    for (auto& [name, parameter] : parameters_) {
      if (parameter.texture && parameter.texture->LevelDesc(0).pool == Pool::Default) {
        parameter.texture.reset();
        // Keeps the rule that a change to a parameter moves its version.
        ++parameter.version;
      }
    }
  }
  void OnResetDevice() override {
    lost_ = false;
    // 0 never equals a version, since versions start at 1 and only grow, so the next draw with
    // each program sends its values again.
    for (auto& tech : programs_)
      for (auto& p : tech)
        for (auto& b : p.bindings) b.uploaded = 0;  // upload every value again
  }

  // ProgramOverride
  GLuint program() const override { return active_pass_ ? active_pass_->program : 0; }
  // glUniform calls write to the current program, so this pass's program must be in use already.
  // active_pass_ is not tested: the override is installed only while a pass is open.
  void BeforeDraw(GlDevice& device) override {
    PassProgram& p = *active_pass_;
    if (p.transform >= 0) {
      // The transform, viewport and window rows carry no version and are sent on every draw,
      // because the device's state can change between two draws of the same pass.
      const DeviceState& st = device.state();
      const Matrix wvp = st.world * st.view * st.projection;
      glUniformMatrix4fv(p.transform, 1, GL_FALSE, &wvp.m[0][0]);
    }
    if (p.viewport >= 0) {
      const Viewport& v = device.state().viewport;
      // A zero size is sent as 1, since saverloom_clip divides by z and w.
      glUniform4f(p.viewport, static_cast<float>(v.x), static_cast<float>(v.y), v.width ? static_cast<float>(v.width) : 1.0f,
                  v.height ? static_cast<float>(v.height) : 1.0f);
    }
    if (p.windowRows >= 0) glUniform1f(p.windowRows, static_cast<float>(device.WindowRows()));
    for (auto& b : p.bindings) {
      // Example: after one draw both numbers are 1; SetFloat makes the version 2, the next draw
      // uploads and records 2, and the one after skips. Samplers are skipped because their unit
      // was set at link time.
      if (b.uploaded == b.parameter->version || b.unit >= 0) continue;
      const Parameter& par = *b.parameter;
      const float* v = par.values.data();
      switch (par.type) {
        case GL_FLOAT: glUniform1fv(b.location, par.count, v); break;
        case GL_FLOAT_VEC2: glUniform2fv(b.location, par.count, v); break;
        case GL_FLOAT_VEC3: glUniform3fv(b.location, par.count, v); break;
        case GL_FLOAT_VEC4: glUniform4fv(b.location, par.count, v); break;
        case GL_FLOAT_MAT4: glUniformMatrix4fv(b.location, par.count, GL_FALSE, v); break;
        case GL_FLOAT_MAT3: glUniformMatrix3fv(b.location, par.count, GL_FALSE, v); break;
        case GL_FLOAT_MAT2: glUniformMatrix2fv(b.location, par.count, GL_FALSE, v); break;
        case GL_INT:
        case GL_BOOL: {
          // The conversion cuts off the fraction: 2.7 becomes 2, and 0.5 for a bool becomes 0,
          // which is false.
          std::vector<GLint> ints(par.values.begin(), par.values.end());
          glUniform1iv(b.location, par.count, ints.data());
          break;
        }
        default: break;
      }
      b.uploaded = par.version;
    }
  }

 private:
  // Needs an active pass. A sampler whose parameter was never set passes an empty pointer to the
  // device, which replaces whatever texture the unit had before.
  void BindTextures() {
    for (auto& b : active_pass_->bindings)
      if (b.unit >= 0) device_->SetTexture(static_cast<uint32_t>(b.unit), b.parameter->texture);
  }
  bool LinkPasses(const std::map<std::string, std::string>& sources, std::string* error);

  // Use only after seeing that link_->device is not null, or during Build, when the device is the
  // caller.
  GlDevice* device_;
  std::shared_ptr<DeviceLink> link_;
  std::vector<TechniqueDesc> techniques_;
  std::vector<std::vector<PassProgram>> programs_;  // [technique][pass]
  // Bindings point straight at these entries. An unordered_map keeps its elements in place when it
  // grows, but erasing one would leave those pointers dangling.
  std::unordered_map<std::string, Parameter> parameters_;
  std::unordered_map<std::string, SamplerDesc> samplers_;
  size_t current_ = 0;
  bool begun_ = false, lost_ = false;
  // Points into programs_, which therefore must not change after Build.
  PassProgram* active_pass_ = nullptr;
  DeviceState saved_;
  std::shared_ptr<Texture> saved_textures_[kSamplerCount];
};

bool GlEffect::Build(const std::string& text, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  std::map<std::string, std::string> sources;
  // Takes `number` by reference, so the message names the line reached at the time of the call.
  auto fail = [&](const std::string& why) {
    if (error) *error = "effect line " + std::to_string(number) + ": " + why;
    return false;
  };
  std::getline(lines, line);
  number = 1;
  if (line.rfind(kMagic, 0) != 0) return fail("missing 'saverloom-effect 1'");
  while (std::getline(lines, line)) {
    ++number;
    std::istringstream in(line);
    std::string word;
    // Skips blank lines and lines whose first word starts with '#'. A '#' later in a line is not a
    // comment and is read as a word. Inside a glsl block this test does not run, so preprocessor
    // lines are kept.
    if (!(in >> word) || word[0] == '#') continue;
    if (word == "glsl") {
      std::string name;
      if (!(in >> name)) return fail("glsl needs a name");
      std::string body;
      int first = number + 1;
      bool closed = false;
      while (std::getline(lines, line)) {
        ++number;
        std::istringstream end(line);
        std::string w;
        // Any line whose first word is endglsl closes the block, indented or not.
        if ((end >> w) && w == "endglsl") {
          closed = true;
          break;
        }
        body += line + "\n";
      }
      if (!closed) return fail("glsl " + name + " has no endglsl");
      // Keep the file's line numbers in GLSL logs.
      sources[name] = "#line " + std::to_string(first) + "\n" + body;
    } else if (word == "technique") {
      TechniqueDesc t;
      if (!(in >> t.name)) return fail("technique needs a name");
      techniques_.push_back(t);
    } else if (word == "pass") {
      if (techniques_.empty()) return fail("pass outside a technique");
      PassDesc p;
      if (!(in >> p.name)) {
        // Appended, not "P" + ...: GCC 12 at -O3 warns falsely (-Wrestrict) on that form.
        p.name = "P";
        // The count is taken before the pass is added, so unnamed passes are numbered by position:
        // the first is P0, the second P1.
        p.name += std::to_string(techniques_.back().passes.size());
      }
      techniques_.back().passes.push_back(p);
    } else if (word == "vertex" || word == "fragment" || word == "state") {
      if (techniques_.empty() || techniques_.back().passes.empty()) return fail(word + " outside a pass");
      PassDesc& p = techniques_.back().passes.back();
      if (word == "vertex" || word == "fragment") {
        // Several names join their blocks in order, so passes can share GLSL functions.
        std::string& names = word == "vertex" ? p.vertex : p.fragment;
        std::string rest, name;
        std::getline(in, rest);
        std::istringstream list(rest);
        while (list >> name) names += (names.empty() ? "" : " ") + name;
        if (names.empty()) return fail(word + " needs a glsl name");
      } else {
        std::vector<std::pair<std::string, std::string>> kv;
        if (!ParseAssignments(in, &kv)) return fail("state wants Name=Value");
        for (auto& [k, v] : kv) {
          uint32_t state, value;
          if (!Lookup(kRenderStates, std::size(kRenderStates), k, &state)) return fail("unknown render state " + k);
          if (!ParseValue(k, v, &value)) return fail("unknown value " + v + " for " + k);
          // Repeated states are kept in order and set in order, so the last one wins.
          p.states.push_back({static_cast<RenderState>(state), value});
        }
      }
    } else if (word == "sampler") {
      std::string name;
      if (!(in >> name)) return fail("sampler needs a name");
      std::vector<std::pair<std::string, std::string>> kv;
      if (!ParseAssignments(in, &kv)) return fail("sampler wants Name=Value");
      // Sampler blocks belong to the whole effect, not to a technique. A second block of the same
      // name adds to the first.
      SamplerDesc& s = samplers_[name];
      for (auto& [k, v] : kv) {
        uint32_t state, value;
        if (!Lookup(kSamplerStates, std::size(kSamplerStates), k, &state)) return fail("unknown sampler state " + k);
        if (!ParseValue(k, v, &value)) return fail("unknown value " + v + " for " + k);
        s.states.push_back({static_cast<SamplerState>(state), value});
      }
    } else {
      return fail("unknown word " + word);
    }
  }
  if (techniques_.empty()) return fail("no technique");
  for (auto& t : techniques_)
    if (t.passes.empty()) return fail("technique " + t.name + " has no pass");
  // Linking waits until the whole text is read, when all the blocks are known.
  return LinkPasses(sources, error);
}

bool GlEffect::LinkPasses(const std::map<std::string, std::string>& sources, std::string* error) {
  device_->Use();
  for (auto& t : techniques_) {
    std::vector<PassProgram> passes;
    for (auto& p : t.passes) {
      // Joins the named blocks in order. Each carries its own #line, so messages point to the
      // right line of the text even in the second block.
      auto joined = [&](const std::string& names, std::string* out) {
        std::istringstream list(names);
        std::string name;
        while (list >> name) {
          auto it = sources.find(name);
          if (it == sources.end()) return false;
          *out += it->second;
        }
        return true;
      };
      std::string vertexSource, fragmentSource;
      if (!joined(p.vertex, &vertexSource) || !joined(p.fragment, &fragmentSource)) {
        if (error) *error = "pass " + t.name + "." + p.name + " names a missing glsl block";
        return false;
      }
      std::string log;
      PassProgram pp;
      pp.program = LinkProgram(kVertexPrelude + vertexSource, kFragmentPrelude + fragmentSource, &log);
      if (!pp.program) {
        if (error) *error = "pass " + t.name + "." + p.name + ": " + log;
        return false;
      }
      pp.states = p.states;
      pp.viewport = glGetUniformLocation(pp.program, "saverloom_viewport");
      pp.transform = glGetUniformLocation(pp.program, "saverloom_transform");
      pp.windowRows = glGetUniformLocation(pp.program, "saverloom_window_rows");
      GLint count = 0;
      glGetProgramiv(pp.program, GL_ACTIVE_UNIFORMS, &count);
      int unit = 0;
      GLint previous = 0;
      // glUniform1i below needs the new program to be current. The previous one is put back on
      // both ways out after this point, so that the program in use is what it was before.
      glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
      glUseProgram(pp.program);
      for (GLint i = 0; i < count; ++i) {
        char name_buffer[256];
        GLsizei len = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(pp.program, static_cast<GLuint>(i), sizeof name_buffer, &len, &size, &type, name_buffer);
        std::string name(name_buffer, len);
        // GL reports an array by its first element: "weights[0]" becomes "weights", the name
        // callers use.
        if (name.size() > 3 && name.compare(name.size() - 3, 3, "[0]") == 0) name.resize(name.size() - 3);
        // The prelude's own uniforms are set in BeforeDraw and must not show up as parameters.
        if (name.rfind("saverloom_", 0) == 0 || name.rfind("gl_", 0) == 0) continue;
        int components = 0;
        switch (type) {
          case GL_FLOAT: case GL_INT: case GL_BOOL: components = 1; break;
          case GL_FLOAT_VEC2: components = 2; break;
          case GL_FLOAT_VEC3: components = 3; break;
          case GL_FLOAT_VEC4: components = 4; break;
          case GL_FLOAT_MAT2: components = 4; break;
          case GL_FLOAT_MAT3: components = 9; break;
          case GL_FLOAT_MAT4: components = 16; break;
          case GL_SAMPLER_2D: components = 0; break;
          // Here `continue` moves on to the next uniform, so one of another type gets no parameter
          // and HasParameter is false for it.
          default: continue;  // types the drawing code never sets
        }
        GLint location = glGetUniformLocation(pp.program, name.c_str());
        // Passes that declare the same name share one entry. The first to do so fixes its type,
        // array length and default.
        auto [it, inserted] = parameters_.try_emplace(name);
        Parameter& par = it->second;
        if (inserted) {
          par.type = type;
          par.components = components;
          par.count = size;
          par.values.assign(static_cast<size_t>(components) * size, 0.0f);
          // The uniform's initialiser in the GLSL is the parameter's default.
          if (components && (type != GL_INT && type != GL_BOOL)) {
            for (GLint e = 0; e < size; ++e) {
              // glGetUniformfv returns a single element per location, so arrays are read one by
              // one. For a vec4[3], element 2 goes to floats 8 to 11.
              GLint loc = size > 1 ? glGetUniformLocation(pp.program, (name + "[" + std::to_string(e) + "]").c_str()) : location;
              if (loc >= 0) glGetUniformfv(pp.program, loc, par.values.data() + static_cast<size_t>(e) * components);
            }
          }
        } else if (par.type != type) {
          if (error) *error = "parameter " + name + " has different types in different passes";
          glUseProgram(static_cast<GLuint>(previous));
          return false;
        }
        PassProgram::Binding b{&par, name, location, 0, -1};
        if (type == GL_SAMPLER_2D) {
          // Units are handed out from 0 in the order GL lists the samplers. The program remembers
          // the unit, so it is set once here.
          b.unit = unit++;
          glUniform1i(location, b.unit);
        }
        pp.bindings.push_back(b);
      }
      glUseProgram(static_cast<GLuint>(previous));
      passes.push_back(std::move(pp));
    }
    programs_.push_back(std::move(passes));
  }
  return true;
}

}  // namespace

// Returns null if parsing or linking fails, with the reason in *error when the caller gave one.
std::shared_ptr<Effect> GlDevice::CreateEffect(const std::string& source, std::string* error) {
  auto effect = std::make_shared<GlEffect>(this, link());
  if (!effect->Build(source, error)) return nullptr;
  return effect;
}

}  // namespace saverloom::gfx
