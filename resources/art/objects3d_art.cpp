// The 3D objects' built-in meshes and pictures: the butterfly body (68) and wing (69), the clock
// plate (70) with its face (71) and hands (72) in the shipped module; wing, body and leaf pictures
// and the leaf mesh for the gallery and the built-in scene.
//
// Meshes are text X files. Front faces wind clockwise seen from outside (the loader's normals
// then point outward). Axes as the animations use them: the butterfly's body lies along z with
// its head at +z, y is down on the screen; one wing spreads along +x from its hinge; the clock
// plate lies in the x-z plane facing -y with +z the face's 12 o'clock.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "art_registry.h"

#ifndef SL_ART_FONT
#define SL_ART_FONT "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"
#endif

namespace {

constexpr float kPi = 3.14159265f;

// ---------------------------------------------------------------- meshes

struct V3 {
  float x = 0, y = 0, z = 0;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Normalized(V3 a) {
  const float l = std::sqrt(Dot(a, a));
  return l > 0 ? a * (1.0f / l) : a;
}

struct MeshBuilder {
  struct Vertex {
    V3 p;
    float u, v;
  };
  std::vector<Vertex> vertices;
  std::vector<int> indices;

  int Add(V3 p, float u, float v) {
    vertices.push_back({p, u, v});
    return static_cast<int>(vertices.size()) - 1;
  }
  // A triangle whose front (clockwise seen from `outside`) faces that way.
  void Triangle(int a, int b, int c, V3 outside) {
    const V3 n = Cross(vertices[b].p - vertices[a].p, vertices[c].p - vertices[a].p);
    if (Dot(n, outside) < 0) std::swap(b, c);
    indices.insert(indices.end(), {a, b, c});
  }
  // A grid of (rows + 1) x (columns + 1) vertices from `at`, each cell two triangles facing
  // `outward(point)`.
  void Grid(int rows, int columns, const std::function<V3(float, float, float*, float*)>& at,
            const std::function<V3(V3)>& outward) {
    const int first = static_cast<int>(vertices.size());
    for (int i = 0; i <= rows; ++i)
      for (int j = 0; j <= columns; ++j) {
        float u = 0, v = 0;
        const V3 p = at(static_cast<float>(i) / rows, static_cast<float>(j) / columns, &u, &v);
        Add(p, u, v);
      }
    auto index = [&](int i, int j) { return first + i * (columns + 1) + j; };
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < columns; ++j) {
        const int a = index(i, j), b = index(i, j + 1), c = index(i + 1, j), d = index(i + 1, j + 1);
        const V3 mid = (vertices[a].p + vertices[d].p) * 0.5f;
        const V3 out = outward(mid);
        // Skip cells that collapsed to a line (the poles of a body of revolution).
        auto area = [&](int p, int q, int r) {
          const V3 n = Cross(vertices[q].p - vertices[p].p, vertices[r].p - vertices[p].p);
          return Dot(n, n);
        };
        if (area(a, b, d) > 1e-10f) Triangle(a, b, d, out);
        if (area(a, d, c) > 1e-10f) Triangle(a, d, c, out);
      }
  }

  // Rounded as written, without negative zeros, so that points meant to coincide read back
  // bit-identical and share one vertex (and one averaged normal).
  static float Clean(float f) { return std::round(f * 1e5f) / 1e5f + 0.0f; }

  bool WriteX(const std::string& path) const {
    std::ostringstream o;
    o.setf(std::ios::fixed);
    o.precision(5);
    o << "xof 0303txt 0032\n\nMesh {\n  " << vertices.size() << ";\n";
    for (size_t i = 0; i < vertices.size(); ++i) {
      const V3& p = vertices[i].p;
      o << "  " << Clean(p.x) << ";" << Clean(p.y) << ";" << Clean(p.z) << ";" << (i + 1 < vertices.size() ? "," : ";") << "\n";
    }
    const size_t triangles = indices.size() / 3;
    o << "  " << triangles << ";\n";
    for (size_t t = 0; t < triangles; ++t) {
      o << "  3;" << indices[3 * t] << "," << indices[3 * t + 1] << "," << indices[3 * t + 2] << ";"
        << (t + 1 < triangles ? "," : ";") << "\n";
    }
    o << "  MeshTextureCoords {\n    " << vertices.size() << ";\n";
    for (size_t i = 0; i < vertices.size(); ++i) {
      o << "    " << Clean(vertices[i].u) << ";" << Clean(vertices[i].v) << ";" << (i + 1 < vertices.size() ? "," : ";") << "\n";
    }
    o << "  }\n}\n";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << o.str();
    return static_cast<bool>(file.flush());
  }
};

// Butterfly body: head, thorax and a tapering abdomen as one body of revolution about z, and two
// clubbed antennae.
float BodyRadius(float z) {
  auto lobe = [](float z0, float z1, float r, float zz) {
    const float t = (2.0f * zz - z0 - z1) / (z1 - z0);
    return std::fabs(t) < 1.0f ? r * std::pow(1.0f - t * t, 0.5f) : 0.0f;
  };
  const float head = lobe(17.0f, 26.0f, 4.2f, z);
  const float thorax = lobe(2.0f, 19.0f, 5.6f, z);
  // The abdomen: widest near the thorax, to a blunt point at the tail.
  float abdomen = 0.0f;
  if (z > -32.0f && z < 4.0f) {
    const float t = (z + 32.0f) / 36.0f;  // 0 tail .. 1 front
    abdomen = 4.4f * std::pow(std::sin(t * kPi * 0.5f + 0.08f), 0.7f) * std::pow(t, 0.35f);
    abdomen *= 1.0f + 0.025f * std::cos(t * 44.0f);  // segment rings
  }
  // A soft union, so that head, thorax and abdomen flow into each other.
  constexpr float p = 6.0f;
  return std::pow(std::pow(head, p) + std::pow(thorax, p) + std::pow(abdomen, p), 1.0f / p);
}

bool WriteBodyMesh(const std::string& path) {
  MeshBuilder mesh;
  const float zTail = -32.0f, zHead = 26.0f;
  mesh.Grid(
      18, 8,
      [&](float i, float j, float* u, float* v) {
        const float z = zHead + (zTail - zHead) * i;
        const float r = (i == 0.0f || i == 1.0f) ? 0.0f : std::max(BodyRadius(z), 0.35f);
        // The seam shares its vertices: the same point and, mirrored, the same u.
        const float a = (j >= 1.0f ? 0.0f : j) * 2.0f * kPi;
        *u = std::fabs(2.0f * j - 1.0f);
        *v = i;
        // Slightly deeper than wide, like a real body.
        return V3{r * std::cos(a), r * 1.1f * std::sin(a), z};
      },
      [](V3 p) { return V3{p.x, p.y, 0.0f}; });
  // Antennae: thin tubes forward and apart, ending in a small club.
  for (int side = -1; side <= 1; side += 2) {
    const V3 root{side * 1.6f, -2.5f, 24.0f};
    const V3 tip{side * 9.0f, -9.0f, 44.0f};
    const V3 axis = Normalized(tip - root);
    const V3 sideways = Normalized(Cross(axis, V3{0, 1, 0}));
    const V3 up = Cross(sideways, axis);
    mesh.Grid(
        8, 4,
        [&](float i, float j, float* u, float* v) {
          const V3 c = root + (tip - root) * i;
          const float r = i >= 1.0f ? 0.0f : (i > 0.82f ? 1.5f * std::sqrt(std::max(0.0f, 1.0f - std::pow((i - 0.91f) / 0.09f, 2.0f))) + 0.01f : 0.55f);
          const float a = (j >= 1.0f ? 0.0f : j) * 2.0f * kPi;
          *u = 0.5f;
          *v = 0.02f;  // the head's colour
          return c + sideways * (r * std::cos(a)) + up * (r * std::sin(a));
        },
        [&](V3 p) {
          const V3 d = p - root;
          return d - axis * Dot(d, axis);
        });
  }
  return mesh.WriteX(path);
}

// One wing, spreading along +x from its hinge near the body: a forewing lobe toward the head and
// a rounder hindwing behind it. Shared by the mesh and the wing pictures (planar mapping).
struct WingShape {
  static constexpr float kHingeX = 2.0f, kHingeZ = 7.0f;
  static constexpr float kMinX = 0.0f, kMaxX = 56.0f, kMinZ = -36.0f, kMaxZ = 58.0f;
  // Outline radius about the hinge at angle a (0 = toward the head, pi = toward the tail).
  static float Radius(float a) {
    const float deg = a * 180.0f / kPi;
    auto lobe = [](float centre, float half, float r, float d) {
      const float t = (d - centre) / half;
      return std::fabs(t) < 1.0f ? r * std::pow(1.0f - t * t, 0.32f) : 0.0f;
    };
    // The forewing reaches furthest just ahead of its middle, to a rounded apex.
    const float fore = lobe(54.0f, 52.0f, 48.0f, deg) * (1.0f + 0.1f * std::exp(-std::pow((deg - 40.0f) / 14.0f, 2.0f)));
    const float hind = lobe(132.0f, 50.0f, 37.0f, deg) * (1.0f - 0.08f * std::pow(std::sin((deg - 82.0f) * 0.0349f), 8.0f));
    return std::max(std::max(fore, hind), 1.5f);
  }
  static float Camber(float x, float z) {
    (void)z;
    const float s = x / kMaxX;
    return -3.5f * s * s;  // the tip curls up a little
  }
  static float U(float x) { return (x - kMinX) / (kMaxX - kMinX); }
  static float V(float z) { return (kMaxZ - z) / (kMaxZ - kMinZ); }
  static float X(float u) { return kMinX + u * (kMaxX - kMinX); }
  static float Z(float v) { return kMaxZ - v * (kMaxZ - kMinZ); }
  // Where a point lies: f = distance from the hinge / outline radius (inside below 1), and angle.
  static void Polar(float x, float z, float* f, float* a) {
    const float dx = x - kHingeX, dz = z - kHingeZ;
    *a = std::atan2(dx, dz);
    *f = std::hypot(dx, dz) / Radius(std::max(0.0f, std::min(kPi, *a)));
  }
};

bool WriteWingMesh(const std::string& path) {
  MeshBuilder mesh;
  // One skin facing up (-y); the model light lights whichever side the viewer sees, so the wing
  // is shaded once, not once per side.
  mesh.Grid(
      4, 20,
      [&](float i, float j, float* u, float* v) {
        const float a = j * kPi;
        const float r = (0.04f + 0.96f * i) * WingShape::Radius(a);
        const float x = WingShape::kHingeX + r * std::sin(a);
        const float z = WingShape::kHingeZ + r * std::cos(a);
        *u = WingShape::U(x);
        *v = WingShape::V(z);
        return V3{x, WingShape::Camber(x, z), z};
      },
      [&](V3) { return V3{0.0f, -1.0f, 0.0f}; });
  return mesh.WriteX(path);
}

// The clock plate: a disc 100 across in x-z, facing -y (toward the viewer once the face turns it
// up), mapped as the square around it. The face shows the whole picture, the hands, scaled
// thin, the whole hand picture. Its first 32 triangles (kPlateCoreTriangles of the clock) are a
// core inside the face's bezel, where the face picture is opaque; the ring around them reaches
// just past the bezel's edge.
bool WriteClockMesh(const std::string& path) {
  MeshBuilder mesh;
  constexpr int kSides = 32;
  const float outer = 50.0f / std::cos(kPi / kSides);  // the polygon holds the whole circle
  for (const std::pair<float, float>& ring : {std::pair{0.0f, 49.0f}, std::pair{49.0f, outer}}) {
    const float from = ring.first, to = ring.second;
    mesh.Grid(
        1, kSides,
        [&](float i, float j, float* u, float* v) {
          const float r = from + (to - from) * i, a = j * 2.0f * kPi;
          const float x = r * std::sin(a), z = r * std::cos(a);
          *u = 0.5f + x / 100.0f;
          *v = 0.5f - z / 100.0f;
          return V3{x, 0.0f, z};
        },
        [](V3) { return V3{0.0f, -1.0f, 0.0f}; });
  }
  return mesh.WriteX(path);
}

// A leaf: a grid over the leaf picture's square, creased along its vein and curled along its
// length; the picture's alpha gives the outline.
bool WriteLeafMesh(const std::string& path) {
  MeshBuilder mesh;
  mesh.Grid(
      6, 4,
      [](float i, float j, float* u, float* v) {
        *u = j;
        *v = i;
        const float x = (j - 0.5f) * 20.0f, y = (i - 0.5f) * 20.0f;
        const float z = 2.2f * std::fabs(x) / 10.0f - 3.0f * (y / 10.0f) * (y / 10.0f);
        return V3{x, -y, z};
      },
      [](V3) { return V3{0.0f, 0.0f, -1.0f}; });
  return mesh.WriteX(path);
}

// ---------------------------------------------------------------- pictures

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};
// 0xRRGGBB as sRGB floats.
Rgba Hex(uint32_t rgb, float a = 1.0f) {
  return {float((rgb >> 16) & 255) / 255.f, float((rgb >> 8) & 255) / 255.f, float(rgb & 255) / 255.f, a};
}
Rgba Mix(Rgba a, Rgba b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
Rgba Scale(Rgba c, float s) { return {c.r * s, c.g * s, c.b * s, c.a}; }

struct Picture {
  int w, h;
  std::vector<Rgba> px;
  Picture(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * size_t(h_)) {}
  Rgba& at(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
  // Paints `c` over the pixel with coverage `a` (straight alpha).
  void Over(int x, int y, Rgba c, float a) {
    if (x < 0 || y < 0 || x >= w || y >= h || a <= 0.0f) return;
    Rgba& d = at(x, y);
    const float sa = mv::clamp01(a * c.a);
    const float oa = sa + d.a * (1.0f - sa);
    if (oa <= 0.0f) return;
    d.r = (c.r * sa + d.r * d.a * (1.0f - sa)) / oa;
    d.g = (c.g * sa + d.g * d.a * (1.0f - sa)) / oa;
    d.b = (c.b * sa + d.b * d.a * (1.0f - sa)) / oa;
    d.a = oa;
  }
  bool Write(const std::string& path) const {
    std::vector<float> rgba;
    rgba.reserve(px.size() * 4);
    for (const Rgba& c : px) rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
    return art::WriteRgbaPng(path, w, h, rgba);
  }
};

// Every pixel from fn(u, v) with 4 x 4 supersampling (u, v in 0..1 across the picture).
template <class Fn>
Picture Paint(int w, int h, Fn fn) {
  Picture pic(w, h);
  mv::parallel_rows(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      Rgba sum;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          const Rgba c = fn((x + (sx + 0.5f) / 4.0f) / w, (y + (sy + 0.5f) / 4.0f) / h);
          sum.r += c.r * c.a;
          sum.g += c.g * c.a;
          sum.b += c.b * c.a;
          sum.a += c.a;
        }
      Rgba& out = pic.at(x, y);
      out.a = sum.a / 16.0f;
      if (sum.a > 0) out = {sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, out.a};
    }
  });
  return pic;
}

// Text in Liberation Sans (bold when installed), centred on (cx, cy) in pixels.
class Lettering {
 public:
  explicit Lettering(int pixelHeight) {
    std::string font = SL_ART_FONT;
    const std::string bold = std::filesystem::path(font).parent_path() / "LiberationSans-Bold.ttf";
    if (std::filesystem::exists(bold)) font = bold;
    ok_ = FT_Init_FreeType(&lib_) == 0 && FT_New_Face(lib_, font.c_str(), 0, &face_) == 0;
    if (ok_) FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixelHeight));
    else std::fprintf(stderr, "content-art: cannot open font %s\n", font.c_str());
  }
  ~Lettering() {
    if (face_) FT_Done_Face(face_);
    if (lib_) FT_Done_FreeType(lib_);
  }
  Lettering(const Lettering&) = delete;
  Lettering& operator=(const Lettering&) = delete;
  bool ok() const { return ok_; }

  void Draw(Picture& pic, const std::string& text, float cx, float cy, Rgba colour) {
    // Measure the ink box, then draw it centred.
    int minx = 1 << 20, maxx = -(1 << 20), miny = 1 << 20, maxy = -(1 << 20);
    for (int pass = 0; pass < 2; ++pass) {
      long pen = 0;
      const int offx = static_cast<int>(std::lround(cx - 0.5f * (minx + maxx)));
      const int offy = static_cast<int>(std::lround(cy - 0.5f * (miny + maxy)));
      for (char ch : text) {
        const FT_UInt glyph = FT_Get_Char_Index(face_, FT_ULong(ch));
        if (FT_Load_Glyph(face_, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL)) continue;
        const FT_GlyphSlot g = face_->glyph;
        const int gx = int(pen >> 6) + g->bitmap_left, gy = -g->bitmap_top;
        const int bw = int(g->bitmap.width), bh = int(g->bitmap.rows);
        if (pass == 0 && bw > 0) {
          minx = std::min(minx, gx);
          maxx = std::max(maxx, gx + bw);
          miny = std::min(miny, gy);
          maxy = std::max(maxy, gy + bh);
        } else if (pass == 1) {
          for (int yy = 0; yy < bh; ++yy)
            for (int xx = 0; xx < bw; ++xx)
              pic.Over(gx + xx + offx, gy + yy + offy, colour, g->bitmap.buffer[yy * g->bitmap.pitch + xx] / 255.0f);
        }
        pen += g->advance.x;
      }
    }
  }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
  bool ok_ = false;
};

// The clock face: a brass bezel, an ivory dial with minute marks, bold numerals and a hub;
// transparent outside the bezel.
bool WriteClockFace(const std::string& path) {
  constexpr int kSize = 1024;
  Picture pic = Paint(kSize, kSize, [](float u, float v) {
    const float dx = u - 0.5f, dy = v - 0.5f;
    const float r = std::hypot(dx, dy);
    const float a = std::atan2(dx, -dy);  // clockwise from 12
    if (r > 0.5f) return Rgba{};
    // Bezel: a brass ring lit from the upper left.
    if (r > 0.455f) {
      const float t = (r - 0.455f) / 0.045f;
      const float light = 0.5f + 0.5f * std::cos(a + 0.8f) * (t < 0.5f ? -1.0f : 1.0f);
      Rgba brass = Mix(Hex(0x6b4a1c), Hex(0xe8c477), light);
      return Scale(brass, 0.8f + 0.2f * std::sin(t * kPi));
    }
    if (r > 0.447f) return Hex(0x3a2a12);  // the bezel's inner lip
    // Dial: warm ivory, a little darker toward the rim.
    Rgba dial = Mix(Hex(0xfbf5e6), Hex(0xe6dcc4), mv::smooth(0.1f, 0.45f, r));
    // Minute marks: every 6 degrees, longer and bolder at the hours.
    const float minute = a / (2.0f * kPi) * 60.0f;
    const float nearest = std::round(minute);
    const bool hour = static_cast<int>(std::lround(nearest)) % 5 == 0;
    const float across = std::fabs(minute - nearest) * (2.0f * kPi / 60.0f) * r;  // distance from the mark
    const float inner = hour ? 0.375f : 0.405f;
    const float halfWidth = hour ? 0.0085f : 0.0032f;
    if (r > inner && r < 0.43f && across < halfWidth) dial = Hex(0x1d1f2a);
    // The hub the hands turn on.
    if (r < 0.022f) dial = Mix(Hex(0x1d1f2a), Hex(0xb08d4a), mv::smooth(0.012f, 0.0f, r) * 0.6f);
    return dial;
  });
  Lettering numerals(kSize * 9 / 100);
  if (!numerals.ok()) return false;
  for (int h = 1; h <= 12; ++h) {
    const float a = static_cast<float>(h) * kPi / 6.0f;
    const float r = 0.305f * kSize;
    numerals.Draw(pic, std::to_string(h), kSize * 0.5f + r * std::sin(a), kSize * 0.5f - r * std::cos(a), Hex(0x1d1f2a));
  }
  return pic.Write(path);
}

// The hands: the whole picture is stretched along one hand, tip at the top, the pivot near
// v = 0.84 and a short counterweight below; a dark blue-black with a bright edge line.
bool WriteClockHands(const std::string& path) {
  Picture pic = Paint(64, 512, [](float u, float v) {
    const float across = std::fabs(u - 0.5f) * 2.0f;  // 0 centre .. 1 edge
    // A pointed tip over the first 10%.
    const float width = v < 0.1f ? v / 0.1f : 1.0f;
    if (across > width) return Rgba{};
    Rgba c = Hex(0x141824);
    c = Mix(c, Hex(0x4a5570), 0.5f * mv::smooth(0.6f, 1.0f, across / std::max(width, 1e-3f)));
    return c;
  });
  return pic.Write(path);
}

// Butterfly wing pictures over the wing mesh's planar mapping. `pattern` gives the colour at a
// point (f: 0 hinge .. 1 outline, a: angle from the head, x, z: wing units).
using WingPattern = Rgba (*)(float f, float a, float x, float z);

bool WriteWing(const std::string& path, WingPattern pattern) {
  Picture pic = Paint(512, 512, [&](float u, float v) {
    const float x = WingShape::X(u), z = WingShape::Z(v);
    float f = 0, a = 0;
    WingShape::Polar(x, z, &f, &a);
    if (a < 0.0f || a > kPi || f > 1.0f) return Rgba{};
    Rgba c = pattern(f, a, x, z);
    c.a *= mv::smooth(1.0f, 0.97f, f);
    return c;
  });
  return pic.Write(path);
}

// Veins: thin dark lines radiating from the hinge and one running along the cell.
float Veins(float f, float a) {
  const float spoke = std::fabs(std::sin(a * 9.0f + f * 0.8f));
  const float ring = std::fabs(f - 0.55f - 0.05f * std::sin(a * 5.0f));
  return std::max(mv::smooth(0.12f, 0.0f, spoke) * mv::smooth(0.1f, 0.3f, f), mv::smooth(0.012f, 0.0f, ring) * 0.8f);
}

// Monarch: orange cells, black veins and border with white dots.
Rgba Monarch(float f, float a, float, float) {
  Rgba c = Mix(Hex(0xf07d16), Hex(0xc9530b), mv::smooth(0.2f, 0.9f, f));
  c = Mix(c, Hex(0x1a1008), Veins(f, a));
  const float border = mv::smooth(0.8f, 0.86f, f);
  c = Mix(c, Hex(0x120c08), border);
  const float dots = std::fabs(std::sin(a * 14.0f));
  if (f > 0.88f && f < 0.96f && dots < 0.35f) c = Mix(c, Hex(0xf8f4ea), mv::smooth(0.35f, 0.15f, dots));
  if (f < 0.12f) c = Mix(c, Hex(0x2a1a0e), mv::smooth(0.12f, 0.02f, f));
  return c;
}

// Blue morpho: iridescent blue shading to a black margin.
Rgba Morpho(float f, float a, float, float) {
  Rgba c = Mix(Hex(0x7fd4ff), Hex(0x1662d6), mv::smooth(0.1f, 0.75f, f));
  c = Mix(c, Hex(0x0c1430), 0.6f * Veins(f, a));
  c = Mix(c, Hex(0x070a14), mv::smooth(0.72f, 0.84f, f));
  const float dots = std::fabs(std::sin(a * 12.0f + 0.5f));
  if (f > 0.86f && f < 0.93f && dots < 0.25f && a > 0.9f) c = Mix(c, Hex(0xdfe8ff), 0.8f);
  return c;
}

// Brimstone: pale lemon with an orange spot in each wing.
Rgba Brimstone(float f, float a, float x, float z) {
  Rgba c = Mix(Hex(0xfff48a), Hex(0xe9d64a), mv::smooth(0.0f, 1.0f, f));
  c = Mix(c, Hex(0x9a8a30), 0.45f * Veins(f, a));
  const float spotFore = std::hypot(x - 26.0f, z - 22.0f), spotHind = std::hypot(x - 22.0f, z + 10.0f);
  c = Mix(c, Hex(0xf28a1c), mv::smooth(3.2f, 2.2f, std::min(spotFore, spotHind)));
  c = Mix(c, Hex(0xa8621c), mv::smooth(0.93f, 0.98f, f) * 0.8f);
  return c;
}

bool WriteMonarchWing(const std::string& path) { return WriteWing(path, Monarch); }
bool WriteMorphoWing(const std::string& path) { return WriteWing(path, Morpho); }
bool WriteBrimstoneWing(const std::string& path) { return WriteWing(path, Brimstone); }

// The body: dark and furry, with faint pale rings on the abdomen.
bool WriteBodyPicture(const std::string& path) {
  Picture pic = Paint(128, 256, [](float u, float v) {
    const float fur = 0.5f + 0.5f * mv::fbm2(u * 24.0f, v * 48.0f, 3, 17u, 0.5f, 24);
    Rgba c = Mix(Hex(0x2e241b), Hex(0x7a6248), fur);
    if (v > 0.5f) c = Mix(c, Hex(0xb8a07a), 0.3f * mv::smooth(0.7f, 1.0f, std::fabs(std::sin(v * 70.0f))));
    return c;
  });
  return pic.Write(path);
}

// Leaves: a pointed, finely toothed blade with a central vein and side veins over the whole
// square picture; mottled, darker at the rim, and one half a little brighter than the other as
// light falls on a leaf creased along its vein.
using LeafColours = Rgba (*)(float along, float across);

bool WriteLeaf(const std::string& path, LeafColours colours) {
  Picture pic = Paint(256, 256, [&](float u, float v) {
    const float along = v;                      // 0 tip .. 1 stalk
    const float x = (u - 0.5f) * 2.0f;          // -1 .. 1
    float half = 0.82f * std::pow(std::sin(kPi * std::min(along / 0.92f, 1.0f)), 0.75f);
    half *= 1.0f - 0.045f * std::fabs(std::sin(along * 44.0f));  // teeth
    const bool stalk = along > 0.9f && std::fabs(x) < 0.035f;
    if (!stalk && (along > 0.92f || std::fabs(x) > half)) return Rgba{};
    const float across = std::fabs(x) / std::max(half, 1e-3f);
    Rgba c = colours(along, across);
    const float mottle = mv::fbm2(u * 7.0f, v * 7.0f, 4, 61u);
    c = Mix(c, Scale(c, 0.7f), 0.5f * mv::smooth(0.15f, 0.55f, mottle));
    c = Mix(c, Scale(c, 1.12f), 0.4f * mv::smooth(-0.15f, -0.5f, mottle));
    const float vein = std::fabs(x) < 0.022f ? 1.0f : mv::smooth(0.045f, 0.022f, std::fabs(x)) * 0.6f;
    const float side = std::fabs(std::sin((along + std::fabs(x) * 0.55f) * 26.0f));
    c = Mix(c, Scale(c, 0.62f), std::max(vein, mv::smooth(0.08f, 0.0f, side) * 0.7f * (1.0f - 0.6f * across)));
    c = Scale(c, mv::mixf(1.08f, 0.84f, mv::smooth(-0.25f, 0.25f, x)) * mv::mixf(1.0f, 0.8f, mv::smooth(0.8f, 1.0f, across)));
    if (!stalk) c.a *= mv::smooth(1.0f, 0.93f, across);
    return c;
  });
  return pic.Write(path);
}

Rgba AutumnLeaf(float along, float across) {
  return Mix(Mix(Hex(0xd9641e), Hex(0xb8321a), along), Hex(0xe8a13a), 0.4f * (1.0f - across) * (1.0f - along));
}
Rgba GoldLeaf(float along, float across) {
  return Mix(Mix(Hex(0xe3b93a), Hex(0x9aa23a), along * 0.8f), Hex(0xf2d77a), 0.35f * (1.0f - across));
}
bool WriteAutumnLeaf(const std::string& path) { return WriteLeaf(path, AutumnLeaf); }
bool WriteGoldLeaf(const std::string& path) { return WriteLeaf(path, GoldLeaf); }

}  // namespace

SL_ART_ITEM("common_res", "68-butterfly-body.x", WriteBodyMesh)
SL_ART_ITEM("common_res", "69-butterfly-wing.x", WriteWingMesh)
SL_ART_ITEM("common_res", "70-clock-plate.x", WriteClockMesh)
SL_ART_ITEM("common_res", "71-clock-face.png", WriteClockFace)
SL_ART_ITEM("common_res", "72-clock-hands.png", WriteClockHands)

SL_ART_ITEM("gallery", "wing_monarch.png", WriteMonarchWing)
SL_ART_ITEM("gallery", "wing_morpho.png", WriteMorphoWing)
SL_ART_ITEM("gallery", "wing_brimstone.png", WriteBrimstoneWing)
SL_ART_ITEM("gallery", "butterfly_body.png", WriteBodyPicture)
SL_ART_ITEM("gallery", "leaf.x", WriteLeafMesh)
SL_ART_ITEM("gallery", "leaf_autumn.png", WriteAutumnLeaf)
SL_ART_ITEM("gallery", "leaf_gold.png", WriteGoldLeaf)

SL_ART_ITEM("mistvale", "wing_morpho.png", WriteMorphoWing)
SL_ART_ITEM("mistvale", "wing_brimstone.png", WriteBrimstoneWing)
SL_ART_ITEM("mistvale", "butterfly_body.png", WriteBodyPicture)
SL_ART_ITEM("mistvale", "leaf.x", WriteLeafMesh)
SL_ART_ITEM("mistvale", "leaf_autumn.png", WriteAutumnLeaf)
SL_ART_ITEM("mistvale", "leaf_gold.png", WriteGoldLeaf)
