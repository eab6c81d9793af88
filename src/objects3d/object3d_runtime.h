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

// A number of identical node trees; the kinds build their models and trees.
class DS_3DObjArray : public ModelArrayRuntime<DS_3D_Obj_Ctrl> {
 public:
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

 protected:
  using ModelArrayRuntime::ModelArrayRuntime;
  // From the derived constructor, once the models are built: the objects of the current
  // count, made again whenever the count changes.
  void FollowCount();
  // One complete node tree (one object) with its animations.
  virtual std::unique_ptr<TransformNode> CreateNode() = 0;

  MotionClock motion_;
  ModelList models_;

 private:
  // New objects are appended; the oldest go first; then the roots are bound to model 0,
  // their children to model 1.
  void OnCountChanged(unsigned int count);

  NodeList nodes_;
  std::vector<ModelDrawList> drawLists_;
  ControlSet controls_;
};

class DS_ButterflyArray final : public DS_3DObjArray {
 public:
  // Model 0 the body, model 1 the (translucent) wings, from the resource table.
  DS_ButterflyArray(std::unique_ptr<DS_ButterflyConstructor> description, UnitContext& unit);

 private:
  // A body flying with two wings hinged on it.
  std::unique_ptr<TransformNode> CreateNode() override;
};

class DS_ClockArray final : public DS_3DObjArray {
 public:
  // Model 0 the face, model 1 the hands; both translucent and sharing one mesh. A new face
  // picture reloads model 0.
  DS_ClockArray(std::unique_ptr<DS_ClockConstructor> description, UnitContext& unit);
  ~DS_ClockArray() override;

 private:
  // The face with the hour and the minute hand turning in its frame.
  std::unique_ptr<TransformNode> CreateNode() override;
  void OnImageChanged();
  const DS_ClockConstructor& clock() const { return static_cast<const DS_ClockConstructor&>(desc()); }

  ControlSet imageControls_;
};

class DS_3D_in_2D_array final : public ModelArrayRuntime<DS_3D_in_2D_array_Constructor> {
 public:
  // Loads the mesh and the picture from the records and makes leafCount copies, once.
  DS_3D_in_2D_array(std::unique_ptr<DS_3D_in_2D_array_Constructor> description, UnitContext& unit);

  // Every copy with both windings, blended, in the model light (the picture's colour unlit
  // when the light is missing).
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
