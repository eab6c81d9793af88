// 3D object effects: the node graph their meshes are drawn at, the placed
// descriptions that build identical node trees (butterflies, the clock) and the
// description of one mesh drifting in many copies over the whole picture.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "media/file_link.h"
#include "params/controllers.h"
#include "params/media_param.h"
#include "objects3d/scene_graph.h"
#include "platform/gfx/d3dx_math.h"
#include "effect/effect_bases.h"

namespace saverloom {

// More objects or leaves than these are not made, and so no document may give more.
inline constexpr unsigned int kMaxObjects3d = 200;
inline constexpr unsigned int kMaxClocks = 50;  // each a face, a plate and three hands
inline constexpr unsigned int kMaxLeaves = 500;

// A placed description that makes a number of identical node trees from a few models.
class DS_3D_Obj_Ctrl : public DS_ViewObjCtrl {
  SL_DOCUMENT_CLASS("DS_3D_Obj_Ctrl", 1);

  DS_3D_Obj_Ctrl() = default;
  DS_3D_Obj_Ctrl(const DS_3D_Obj_Ctrl&) = default;

  bool HitTest(float, float) const override { return false; }
  virtual bool ReservedQuery3() const { return false; }
  // The most objects the class makes.
  virtual unsigned int MostObjects() const { return kMaxObjects3d; }
  double Work() const override { return WorkOf(objectCount.Get(), MostObjects()); }

  MediaParamT<unsigned int> objectCount{1};
  MediaParamT<unsigned int> objectSize{50};
  DS_ImageFileLink image;
  DS_MeshFile mesh;
};

class DS_ButterflyConstructor final : public DS_3D_Obj_Ctrl {
  SL_DOCUMENT_CLASS("DS_ButterflyConstructor", 2);

  DS_ButterflyConstructor();
  DS_ButterflyConstructor(const DS_ButterflyConstructor&) = default;
  SL_CLONEABLE(DS_ButterflyConstructor)
  // A DS_ButterflyArray around a clone.
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;

  DS_ImageFileLink bodyImage{u"common_res.dll", 6};
  DS_MeshFile bodyMesh{u"common_res.dll", 68};
  UINTSclaleTo<float> spareA{50, 1.0f, 0.0f};  // stored only
  UINTSclaleTo<float> spareB{50, 1.0f, 0.0f};  // stored only
  float wingScale = 1.0f;
};

class DS_ClockConstructor final : public DS_3D_Obj_Ctrl {
  SL_DOCUMENT_CLASS("DS_ClockConstructor", 1);

  DS_ClockConstructor();
  DS_ClockConstructor(const DS_ClockConstructor&) = default;
  SL_CLONEABLE(DS_ClockConstructor)
  // A DS_ClockArray around a clone.
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;
  bool ReservedQuery3() const override { return true; }
  unsigned int MostObjects() const override { return kMaxClocks; }
  Quad4& GetScreenQuad(Quad4& out) const override;
  bool HitTest(float x, float y) const override { return clockRect.HitTest(x, y); }

  // Sides: the square drawn; extra1 and extra2: the centre.
  MediaRectangle clockRect;
  DS_ImageFileLink handsImage{u"common_res.dll", 72};
};

// The drift direction of the mesh copies. With y growing downward, angle 0 drifts
// to the right, 90 upward, 270 downward.
struct FlowDirection {
  FlowDirection() { SetAngle(0); }
  void SetAngle(int degrees);

  int angle = 0;
  std::array<float, 4> along{};   // (cos a, -sin a)
  std::array<float, 4> across{};  // (-sin a, -cos a)
};

// The motion settings every copy of the mesh reads.
struct FlowGroup {
  MediaParamT<unsigned int> leafSize{0};  // pixels; also the margin beyond the edges
  FlowDirection direction;
  MediaParamT<unsigned int> speed{50};
  MediaParamT<unsigned int> sway{0};
  MediaParamT<unsigned int> gustRate{0};
  MediaParamT<unsigned int> spin{100};
};

// One mesh repeated many times over the whole picture.
class DS_3D_in_2D_array_Constructor final : public DS_ABObj_Constructor {
  SL_DOCUMENT_CLASS("DS_3D_in_2D_array_Constructor", 1);

  DS_3D_in_2D_array_Constructor() = default;
  DS_3D_in_2D_array_Constructor(const DS_3D_in_2D_array_Constructor&) = default;
  SL_CLONEABLE(DS_3D_in_2D_array_Constructor)
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;
  double Work() const override { return WorkOf(leafCount.Get(), kMaxLeaves); }

  ModuleFileData meshData;
  ModuleFileData textureData;
  MediaParamT<unsigned int> leafCount{0};
  FlowGroup flow;
};

}  // namespace saverloom
