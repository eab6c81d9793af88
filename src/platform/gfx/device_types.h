// Values and small records of the Direct3D 9 stand-in: result codes, vertex formats, texture
// formats, render / sampler / texture-stage states and their value sets. Our own names; where
// Direct3D 9 documents a numeric code (vertex format bits, format codes, state values) the
// enumerator keeps that value, so that the drawing code can use the numbers as Direct3D documents them.
#pragma once

#include <bit>
#include <cstdint>

namespace saverloom::gfx {

// HRESULT-style results; the values are Direct3D 9's so the host can map them to its messages.
enum class Result : uint32_t {
  Ok = 0,
  Fail = 0x80004005,              // E_FAIL
  InvalidCall = 0x8876086C,       // D3DERR_INVALIDCALL
  NotAvailable = 0x8876086A,      // D3DERR_NOTAVAILABLE
  OutOfVideoMemory = 0x8876017C,  // D3DERR_OUTOFVIDEOMEMORY
  DeviceLost = 0x88760868,        // D3DERR_DEVICELOST
  DeviceNotReset = 0x88760869,    // D3DERR_DEVICENOTRESET
};
inline bool Succeeded(Result r) { return r == Result::Ok; }

// Flexible vertex format bits (D3DFVF_*). A format is an OR of these.
namespace fvf {
constexpr uint32_t kXyz = 0x002;
constexpr uint32_t kXyzRhw = 0x004;  // pre-transformed: screen x, y, depth z, reciprocal w
constexpr uint32_t kPositionMask = 0x00E;
constexpr uint32_t kNormal = 0x010;
constexpr uint32_t kDiffuse = 0x040;
constexpr uint32_t kSpecular = 0x080;
constexpr uint32_t kTexCountShift = 8;
constexpr uint32_t kTexCountMask = 0xF00;
constexpr uint32_t kTex1 = 0x100;
constexpr uint32_t kTex2 = 0x200;
constexpr uint32_t kTex3 = 0x300;
// The formats the drawing code uses.
constexpr uint32_t kPositionTex = 0x102;                // 20 bytes
constexpr uint32_t kPositionColorTex = 0x142;           // 24 bytes, the sprite vertex
constexpr uint32_t kScreenColorTex = 0x144;             // 28 bytes
constexpr uint32_t kScreenColor = 0x044;                // 20 bytes
constexpr uint32_t kPositionColor = 0x042;              // 16 bytes
constexpr uint32_t kPositionTex2 = 0x202;               // 28 bytes
constexpr uint32_t kPositionTex3 = 0x302;               // 36 bytes
constexpr uint32_t kPositionNormalTex = 0x112;          // 32 bytes, meshes
constexpr uint32_t kPositionNormalColorTex = 0x152;     // 36 bytes
// Texture coordinate set i has 2 floats unless the bits at 16 + 2i say otherwise (D3DFVF_TEXCOORDSIZEn).
constexpr uint32_t TexCoordSize3(int i) { return 1u << (16 + 2 * i); }
constexpr uint32_t TexCoordSize4(int i) { return 2u << (16 + 2 * i); }
constexpr uint32_t TexCoordSize1(int i) { return 3u << (16 + 2 * i); }
}  // namespace fvf

// Texture and surface formats (D3DFMT_* values).
enum class Format : uint32_t {
  Unknown = 0,
  R8G8B8 = 20,    // display modes only (as the host enumerates and stores them)
  A8R8G8B8 = 21,  // memory bytes B, G, R, A
  X8R8G8B8 = 22,  // as A8R8G8B8, alpha reads as 1
  R5G6B5 = 23,    // 16-bit display modes, which the host weighs but the device never makes
  X1R5G5B5 = 24,
  A1R5G5B5 = 25,
  A4R4G4B4 = 26,
  A8 = 28,        // alpha only; colour reads as 0
  X4R4G4B4 = 30,
  V8U8 = 60,      // signed bytes U, V
  V16U16 = 64,    // signed 16-bit U, V
  D32 = 71,       // depth formats the host asks about; the device's depth surface is D24S8
  D15S1 = 73,
  D24S8 = 75,     // depth surfaces
  D24X8 = 77,
  D24X4S4 = 79,
  D16 = 80,
  Index16 = 101,
  Dxt1 = 0x31545844,  // MAKEFOURCC('D','X','T','1')
  Dxt3 = 0x33545844,
  Dxt5 = 0x35545844,
};
bool IsCompressed(Format f);
// Bytes per pixel of an uncompressed format; bytes per 4 x 4 block of a compressed one.
uint32_t FormatBytes(Format f);
// Row pitch in bytes of a level of the given width (block rows for compressed formats).
uint32_t FormatPitch(Format f, uint32_t width);
// Number of rows of memory of a level of the given height (block rows for compressed formats).
uint32_t FormatRows(Format f, uint32_t height);

enum class Pool : uint32_t { Default = 0, Managed = 1, SystemMem = 2 };
namespace usage {
constexpr uint32_t kRenderTarget = 0x1;
constexpr uint32_t kDepthStencil = 0x2;
constexpr uint32_t kWriteOnly = 0x8;
constexpr uint32_t kDynamic = 0x200;
constexpr uint32_t kAutoGenMipMap = 0x400;
}  // namespace usage
namespace lock {
constexpr uint32_t kReadOnly = 0x10;
constexpr uint32_t kDiscard = 0x2000;
constexpr uint32_t kNoOverwrite = 0x1000;
}  // namespace lock

enum class PrimitiveType : uint32_t { PointList = 1, LineList = 2, LineStrip = 3, TriangleList = 4, TriangleStrip = 5, TriangleFan = 6 };

// Clear flags (D3DCLEAR_*).
namespace clear {
constexpr uint32_t kTarget = 0x1;
constexpr uint32_t kZBuffer = 0x2;
constexpr uint32_t kStencil = 0x4;
}  // namespace clear

// Render states the drawing code uses (D3DRS_* values).
enum class RenderState : uint32_t {
  ZEnable = 7,
  FillMode = 8,
  ShadeMode = 9,
  ZWriteEnable = 14,
  AlphaTestEnable = 15,
  SrcBlend = 19,
  DestBlend = 20,
  CullMode = 22,
  ZFunc = 23,
  AlphaRef = 24,
  AlphaFunc = 25,
  DitherEnable = 26,
  AlphaBlendEnable = 27,
  SpecularEnable = 29,
  TextureFactor = 60,
  Lighting = 137,
  Ambient = 139,
  ColorVertex = 141,
  LocalViewer = 142,
  NormalizeNormals = 143,
  DiffuseMaterialSource = 145,
  SpecularMaterialSource = 146,
  AmbientMaterialSource = 147,
  EmissiveMaterialSource = 148,
  ColorWriteEnable = 168,
  BlendOp = 171,
  ScissorTestEnable = 174,
};
enum class Blend : uint32_t {
  Zero = 1, One = 2, SrcColor = 3, InvSrcColor = 4, SrcAlpha = 5, InvSrcAlpha = 6,
  DestAlpha = 7, InvDestAlpha = 8, DestColor = 9, InvDestColor = 10, SrcAlphaSat = 11,
};
enum class BlendOp : uint32_t { Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5 };
enum class Cull : uint32_t { None = 1, Clockwise = 2, CounterClockwise = 3 };
enum class Compare : uint32_t { Never = 1, Less = 2, Equal = 3, LessEqual = 4, Greater = 5, NotEqual = 6, GreaterEqual = 7, Always = 8 };
enum class Shade : uint32_t { Flat = 1, Gouraud = 2 };
enum class Fill : uint32_t { Point = 1, Wireframe = 2, Solid = 3 };
enum class MaterialSource : uint32_t { Material = 0, Color1 = 1, Color2 = 2 };

// Sampler states (D3DSAMP_* values).
enum class SamplerState : uint32_t { AddressU = 1, AddressV = 2, AddressW = 3, BorderColor = 4, MagFilter = 5, MinFilter = 6, MipFilter = 7, MaxAnisotropy = 10 };
enum class Address : uint32_t { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5 };
enum class Filter : uint32_t { None = 0, Point = 1, Linear = 2, Anisotropic = 3 };

// Texture stage states (D3DTSS_* values).
enum class StageState : uint32_t {
  ColorOp = 1, ColorArg1 = 2, ColorArg2 = 3, AlphaOp = 4, AlphaArg1 = 5, AlphaArg2 = 6,
  BumpEnvMat00 = 7, BumpEnvMat01 = 8, BumpEnvMat10 = 9, BumpEnvMat11 = 10,  // floats passed as bits
  TexCoordIndex = 11, BumpEnvLScale = 22, BumpEnvLOffset = 23, TextureTransformFlags = 24,
};
enum class TextureOp : uint32_t {
  Disable = 1, SelectArg1 = 2, SelectArg2 = 3, Modulate = 4, Modulate2x = 5, Modulate4x = 6,
  Add = 7, AddSigned = 8, AddSigned2x = 9, Subtract = 10, AddSmooth = 11,
  BlendDiffuseAlpha = 12, BlendTextureAlpha = 13, BlendFactorAlpha = 14, BlendCurrentAlpha = 16,
  ModulateAlphaAddColor = 18, BumpEnvMap = 22, BumpEnvMapLuminance = 23, DotProduct3 = 24,
};
// Texture stage arguments (D3DTA_*): a source in the low bits, modifiers on top.
namespace arg {
constexpr uint32_t kDiffuse = 0;
constexpr uint32_t kCurrent = 1;
constexpr uint32_t kTexture = 2;
constexpr uint32_t kTFactor = 3;
constexpr uint32_t kSpecular = 4;
constexpr uint32_t kSourceMask = 0x0F;
constexpr uint32_t kComplement = 0x10;
constexpr uint32_t kAlphaReplicate = 0x20;
}  // namespace arg
// Texture coordinate index: the set in the low bits, a generation mode on top (D3DTSS_TCI_*).
namespace tci {
constexpr uint32_t kPassThru = 0x00000;
constexpr uint32_t kCameraSpaceNormal = 0x10000;
constexpr uint32_t kCameraSpacePosition = 0x20000;
constexpr uint32_t kCameraSpaceReflection = 0x30000;
}  // namespace tci
// Texture transform flags (D3DTTFF_*).
namespace ttff {
constexpr uint32_t kDisable = 0;
constexpr uint32_t kCount1 = 1;
constexpr uint32_t kCount2 = 2;
constexpr uint32_t kCount3 = 3;
constexpr uint32_t kCount4 = 4;
constexpr uint32_t kProjected = 256;
}  // namespace ttff

// Transform slots (D3DTS_* values); Texture(i) for stage i's texture transform.
enum class TransformSlot : uint32_t { View = 2, Projection = 3, Texture0 = 16, Texture1 = 17, World = 256 };
constexpr TransformSlot TextureTransform(int stage) { return static_cast<TransformSlot>(16 + stage); }

// Reinterprets a float as the 32-bit value of a state (bump matrix, luminance scale and offset).
constexpr uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }
inline float BitsFloat(uint32_t u) {
  float f;
  __builtin_memcpy(&f, &u, 4);
  return f;
}

struct ColorValue {
  float r = 0, g = 0, b = 0, a = 0;
};
struct Material {
  ColorValue diffuse, ambient, specular, emissive;
  float power = 0;
};
enum class LightType : uint32_t { Point = 1, Spot = 2, Directional = 3 };
struct Light {
  LightType type = LightType::Directional;
  ColorValue diffuse, specular, ambient;
  float position[3] = {0, 0, 0};
  float direction[3] = {0, 0, 1};  // the way the light travels, in world space
};
struct Viewport {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  float min_z = 0, max_z = 1;
};
struct IntRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// The viewport's pixels on its target. The scissor rectangle keeps whatever was set last, so a
// draw that wants "the whole target" takes it from here.
inline IntRect ViewportRect(const Viewport& v) {
  return {static_cast<int32_t>(v.x), static_cast<int32_t>(v.y), static_cast<int32_t>(v.x + v.width),
          static_cast<int32_t>(v.y + v.height)};
}
struct SurfaceDesc {
  Format format = Format::Unknown;
  uint32_t usage = 0;
  Pool pool = Pool::Default;
  uint32_t width = 0, height = 0;
};
struct LockedRect {
  int32_t pitch = 0;
  void* bits = nullptr;
};
// Presentation parameters of a device: the back buffer's size; depth surface always D24S8.
struct PresentParams {
  uint32_t back_buffer_width = 0, back_buffer_height = 0;
  bool auto_depth_stencil = true;
};

}  // namespace saverloom::gfx
