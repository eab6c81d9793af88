#include "objects3d/object3d_runtime.h"

#include <algorithm>

#include "objects3d/node_animations.h"

namespace saverloom {

// ---- DS_3DObjArray

std::unique_ptr<DS_ABObj> DS_3D_Obj_Ctrl::CreateInstance(UnitContext& unit) {
  auto clone = CloneAs(*this);
  clone->BindView(unit.globals);
  return std::make_unique<DS_3DObjArray>(std::move(clone), unit);
}

DS_3DObjArray::DS_3DObjArray(std::unique_ptr<DS_3D_Obj_Ctrl> description, UnitContext& unit)
    : ModelArrayRuntime(std::move(description), unit) {
  desc().BuildModels(models_, unit.resources);
  AttachValueCallback(controls_, this, &DS_3DObjArray::OnCountChanged, desc().objectCount);
}

DS_3DObjArray::~DS_3DObjArray() {
  controls_.Clear();
  if (auto* clock = dynamic_cast<DS_ClockConstructor*>(&desc())) clock->models = nullptr;
}

void DS_3DObjArray::OnCountChanged(unsigned int count) {
  count = std::min(count, kMaxObjects3d);
  while (nodes_.size() < count) nodes_.push_back(desc().CreateNode(unit_, motion_));
  if (nodes_.size() > count) nodes_.erase(nodes_.begin(), nodes_.begin() + static_cast<std::ptrdiff_t>(nodes_.size() - count));
  desc().AssignNodes(nodes_, models_);
}

void DS_3DObjArray::Render(DS_2D_Light& layer) {
  drawLists_.resize(models_.size());
  for (size_t i = 0; i < models_.size(); ++i) {
    FillDrawList(drawLists_[i], models_[i].model, models_[i].nodes);
    layer.DrawModel(drawLists_[i]);
  }
}

void DS_3DObjArray::AdvanceTime(float localTime) {
  motion_.Advance(localTime, desc().speed.Get());
  for (const auto& root : nodes_) root->Update(nullptr);
}

// ---- DS_3D_in_2D_array

std::unique_ptr<DS_ABObj> DS_3D_in_2D_array_Constructor::CreateInstance(UnitContext& unit) {
  auto clone = CloneAs(*this);
  clone->BindView(unit.globals);
  return std::make_unique<DS_3D_in_2D_array>(std::move(clone), unit);
}

DS_3D_in_2D_array::DS_3D_in_2D_array(std::unique_ptr<DS_3D_in_2D_array_Constructor> description,
                                     UnitContext& unit)
    : ModelArrayRuntime(std::move(description), unit) {
  root_.LoadTexture(desc().textureData, unit.resources);
  root_.LoadMesh(desc().meshData, unit.resources);
  const unsigned int count = std::min(desc().leafCount.Get(), kMaxObjects3d);
  auto& copies = root_.children;
  while (copies.size() < count) {
    auto copy = std::make_unique<TransformNode>();
    copy->radius = root_.radius;
    copy->centre = root_.centre;
    copy->animation = std::make_unique<DS_LeafFallAnim>(desc().flow, unit, flowTime_);
    // Each copy turns about its own bounding-sphere centre.
    copy->local = gfx::MatrixTranslation(-root_.centre.x, -root_.centre.y, -root_.centre.z);
    copies.push_back(std::move(copy));
  }
}

void DS_3D_in_2D_array::Render(DS_2D_Light& layer) {
  if (root_.children.empty()) return;
  FillDrawList(drawList_, root_, root_.children);
  layer.DrawModelTwoSided(drawList_);
}

void DS_3D_in_2D_array::AdvanceTime(float localTime) {
  flowTime_ = localTime;
  root_.world = root_.local;  // the root has no animation
  for (const auto& copy : root_.children) copy->Update(&root_.world);
}

}  // namespace saverloom
