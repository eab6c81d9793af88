/*
 * Sets the defaults of the butterfly and clock descriptions, passes the stored fields of the 3D
 * effects through an archive, and registers the three concrete classes under their common base.
 * The same VisitFields calls serve loading and saving, and a class handles its own fields before
 * its base part. The drifting array relies on that order for its name.
 */
#include "objects3d/object3d_descriptions.h"

#include <cmath>

#include "document/class_registry.h"
#include "params/param_fields.h"

namespace saverloom {

// ---- DS_3D_Obj_Ctrl

void DS_3D_Obj_Ctrl::VisitFields(Archive& archive, uint32_t /*version*/) {
  // The upper limit comes from a virtual call, so this one line gives 50 for clocks and 200 for
  // butterflies.
  Direct(archive, "objectCount", objectCount, FieldRange{0, static_cast<double>(MostObjects())});
  Direct(archive, "objectSize", objectSize);
  LinkField(archive, "image", image);
  LinkField(archive, "mesh", mesh);
  VisitBase<DS_ViewObjCtrl>(archive, *this);
}

// ---- DS_ButterflyConstructor

DS_ButterflyConstructor::DS_ButterflyConstructor() {
  mesh.value = {u"common_res.dll", 69};  // the wing mesh
  objectSize.SetValue(100);
  viewFlag = true;
}

void DS_ButterflyConstructor::VisitFields(Archive& archive, uint32_t version) {
  LinkField(archive, "bodyImage", bodyImage);
  LinkField(archive, "bodyMesh", bodyMesh);
  ReadSet(archive, "spareA", spareA);
  ReadSet(archive, "spareB", spareB);
  // Version 1 data has no wing scale; reading it leaves the member untouched, which is 1.0 on a
  // new description.
  if (version > 1) archive.Value("wingScale", wingScale);
  VisitBase<DS_3D_Obj_Ctrl>(archive, *this);
}

// ---- DS_ClockConstructor

DS_ClockConstructor::DS_ClockConstructor() {
  image.value = {u"common_res.dll", 71};  // the face
  mesh.value = {u"common_res.dll", 70};   // one mesh for face and hands
  objectSize.SetValue(400);
  const LayerGlobals& view = View();
  // Integer halves of the view: a width of 1025 gives 512. Only the centre is set here; the
  // clock's animation lays the sides around it.
  clockRect.extra1.Ref() = static_cast<int>(view.width) / 2;
  clockRect.extra2.Ref() = static_cast<int>(view.height) / 2;
}

Quad4& DS_ClockConstructor::GetScreenQuad(Quad4& out) const {
  const auto l = static_cast<float>(clockRect.left.Get());
  const auto r = static_cast<float>(clockRect.right.Get());
  const auto t = static_cast<float>(clockRect.top.Get());
  const auto b = static_cast<float>(clockRect.bottom.Get());
  // Corners in triangle strip order: bottom left, top left, bottom right, top right. The last two
  // numbers grow from 0 to 1 rightward and downward.
  out = {QuadVertex{l, b, 1, 0, 1}, QuadVertex{l, t, 1, 0, 0}, QuadVertex{r, b, 1, 1, 1},
         QuadVertex{r, t, 1, 1, 0}};
  return out;
}

void DS_ClockConstructor::VisitFields(Archive& archive, uint32_t /*version*/) {
  archive.BeginRecord("clockRect");
  Direct(archive, "left", clockRect.left);
  Direct(archive, "right", clockRect.right);
  Direct(archive, "top", clockRect.top);
  Direct(archive, "bottom", clockRect.bottom);
  Direct(archive, "centreX", clockRect.extra1);
  Direct(archive, "centreY", clockRect.extra2);
  archive.EndRecord();
  LinkField(archive, "handsImage", handsImage);
  VisitBase<DS_3D_Obj_Ctrl>(archive, *this);
}

// ---- FlowDirection

void FlowDirection::SetAngle(int degrees) {
  angle = degrees;
  constexpr float kPi = 3.1415927f;
  // The point (1, 0) rotated about z, with y negated for the downward y axis.
  const float a = static_cast<float>(degrees) * kPi / 180.0f;
  // A quarter turn beyond a. At 90 degrees, along is about (0, -1), up the screen, and across
  // about (-1, 0), to the left.
  const float b = static_cast<float>(degrees + 90) * kPi / 180.0f;
  along = {std::cos(a), -std::sin(a), 0.0f, 1.0f};
  across = {std::cos(b), -std::sin(b), 0.0f, 1.0f};
}

// ---- DS_3D_in_2D_array_Constructor

void DS_3D_in_2D_array_Constructor::VisitFields(Archive& archive, uint32_t /*version*/) {
  // The name is stored here too; the base part read later replaces it.
  archive.Value("leadingName", name);
  Direct(archive, "leafCount", leafCount, FieldRange{0, kMaxLeaves});
  archive.Value("meshData", meshData);
  archive.Value("textureData", textureData);
  Direct(archive, "leafSize", flow.leafSize);
  Direct(archive, "speed", flow.speed);
  Direct(archive, "sway", flow.sway);
  Direct(archive, "gustRate", flow.gustRate);
  Direct(archive, "spin", flow.spin);
  auto angle = static_cast<uint32_t>(flow.direction.angle);
  archive.Value("direction", angle);
  // Only the angle is stored, so both vectors must be worked out again after reading; otherwise
  // they would still belong to the previous angle.
  if (archive.Loading()) flow.direction.SetAngle(static_cast<int>(angle));
  VisitBase<DS_ABObj_Constructor>(archive, *this);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_ButterflyConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_ClockConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_3D_in_2D_array_Constructor)

}  // namespace saverloom
