// The runtime objects of the 3D effects: DS_3DObjArray (a number of identical node trees,
// butterflies or clocks, made by their description and drawn model by model) and
// DS_3D_in_2D_array (one mesh drifting in many copies over the whole picture).
#pragma once

#include <memory>
#include <vector>

#include "objects3d/model_runtime.h"
#include "objects3d/object3d_descriptions.h"
#include "params/controllers.h"

namespace saverloom {

// More objects than this are not made, whatever count a document gives.
inline constexpr unsigned int kMaxObjects3d = 10000;

class DS_3DObjArray final : public ModelArrayRuntime<DS_3D_Obj_Ctrl> {
 public:
  // Builds the models on the current resource table, then the objects of the current count.
  DS_3DObjArray(std::unique_ptr<DS_3D_Obj_Ctrl> description, UnitContext& unit);
  ~DS_3DObjArray() override;

  void Render(DS_2D_Light& layer) override;
  // The motion clock, then every object's node tree.
  void AdvanceTime(float localTime) override;
  void Reset() override {
    DS_ABObj::Reset();
    motion_.Reset();
  }
  bool HitTest(const Point& p) const override {
    return desc().HitTest(static_cast<float>(p.x), static_cast<float>(p.y));
  }

  const NodeList& nodes() const { return nodes_; }
  const ModelList& models() const { return models_; }

 private:
  // New objects are appended; the oldest go first; then the models are bound again.
  void OnCountChanged(unsigned int count);

  MotionClock motion_;
  NodeList nodes_;
  ModelList models_;
  std::vector<ModelDrawList> drawLists_;
  ControlSet controls_;
};

class DS_3D_in_2D_array final : public ModelArrayRuntime<DS_3D_in_2D_array_Constructor> {
 public:
  // Loads the mesh and the picture from the records and makes leafCount copies, once.
  DS_3D_in_2D_array(std::unique_ptr<DS_3D_in_2D_array_Constructor> description, UnitContext& unit);

  // Every copy with both windings, colour and alpha from the picture.
  void Render(DS_2D_Light& layer) override;
  // The local time becomes the flow clock, then every copy takes its step.
  void AdvanceTime(float localTime) override;

  const MeshModel& root() const { return root_; }

 private:
  float flowTime_ = 0.0f;  // the local time the copies drift by
  MeshModel root_;
  ModelDrawList drawList_;
};

}  // namespace saverloom
