/*
 * Makes the running effects from their descriptions and moves and draws them. CreateInstance
 * clones the description, and the runtime built around the clone loads its models and then its
 * node trees. For butterflies and clocks the trees follow the object count, while the drifting
 * array makes its copies once. In each frame AdvanceTime sets the clock and rebuilds the world
 * matrices, and Render then draws each model at the nodes bound to it.
 */
#include "objects3d/object3d_runtime.h"

#include <algorithm>

#include "effect/work_limits.h"
#include "objects3d/node_animations.h"

namespace saverloom {

namespace {

// The runtime around a clone that reads the unit's view.
template <class Runtime, class Description>
std::unique_ptr<DS_ABObj> MakeRuntime(const Description& description, UnitContext& unit) {
  // The runtime works on its own copy. The view is bound first because the runtime's constructor
  // already builds nodes and animations from that copy.
  auto clone = CloneAs(description);
  clone->BindView(unit.globals);
  return std::make_unique<Runtime>(std::move(clone), unit);
}

}  // namespace

// ---- DS_3DObjArray

DS_3DObjArray::~DS_3DObjArray() { controls_.Clear(); }

// Attaching also calls OnCountChanged at once, so the first trees exist on return. That call
// reaches the virtual CreateNode, which is why it has to wait for the derived constructor.
void DS_3DObjArray::FollowCount() {
  AttachValueCallback(controls_, this, &DS_3DObjArray::OnCountChanged, controlledDesc().objectCount);
}

void DS_3DObjArray::OnCountChanged(unsigned int count) {
  count = LimitCount(desc().Tag(), "object count", count, Thinned(desc().MostObjects()));
  while (nodes_.size() < count) nodes_.push_back(CreateNode());
  // With five objects and a new count of three, the first two entries go and the three newest keep
  // flying undisturbed.
  if (nodes_.size() > count) nodes_.erase(nodes_.begin(), nodes_.begin() + static_cast<std::ptrdiff_t>(nodes_.size() - count));
  if (models_.size() < 2) return;
  // The bindings hold plain pointers, so they are rebuilt after each change; old ones could point
  // at erased nodes. Three butterflies give three body entries and six wing entries.
  models_[0].nodes.clear();
  models_[1].nodes.clear();
  for (const auto& root : nodes_) {
    for (const auto& child : root->children) models_[1].nodes.push_back(child.get());
    models_[0].nodes.push_back(root.get());
  }
}

void DS_3DObjArray::Render(DS_2D_Light& layer) {
  drawLists_.resize(models_.size());
  // Going model by model puts the bodies before the translucent wings, and the clock faces before
  // the hands that lie on them.
  for (size_t i = 0; i < models_.size(); ++i) {
    FillDrawList(drawLists_[i], models_[i].model, models_[i].nodes);
    layer.DrawModel(drawLists_[i]);
  }
}

void DS_3DObjArray::AdvanceTime(float localTime) {
  // The clock moves first because the butterfly animations read their time step from it while the
  // trees update.
  motion_.Advance(localTime, desc().speed.Get());
  for (const auto& root : nodes_) root->Update(nullptr);
}

// ---- DS_ButterflyArray

std::unique_ptr<DS_ABObj> DS_ButterflyConstructor::CreateInstance(UnitContext& unit) {
  return MakeRuntime<DS_ButterflyArray>(*this, unit);
}

DS_ButterflyArray::DS_ButterflyArray(std::unique_ptr<DS_ButterflyConstructor> description, UnitContext& unit)
    : DS_3DObjArray(std::move(description), unit) {
  const auto& d = static_cast<const DS_ButterflyConstructor&>(desc());
  DS_DocResManager* table = unit.resources;
  models_.resize(2);
  models_[0].model.LoadTexture(d.bodyImage, table);
  models_[0].model.LoadMesh(d.bodyMesh, table);
  models_[1].model.LoadTexture(d.image, table);
  models_[1].model.LoadMesh(d.mesh, table);
  models_[1].model.translucent = true;
  UseModelLight(table);
  // Comes last: with fewer than two models the count callback would return before binding any
  // node.
  FollowCount();
}

std::unique_ptr<TransformNode> DS_ButterflyArray::CreateNode() {
  auto& d = static_cast<DS_ButterflyConstructor&>(controlledDesc());
  auto body = std::make_unique<TransformNode>();
  auto flight = std::make_unique<AC_Butterfly>(d, unit_, motion_);
  body->local = gfx::MatrixScaling(0.5f, 0.5f, 0.5f) * gfx::MatrixRotationY(1.5707964f);
  for (int i = 0; i < 2; ++i) {
    auto wing = std::make_unique<TransformNode>();
    wing->local = gfx::MatrixScaling(d.wingScale, d.wingScale, d.wingScale);
    // Ownership passes to the wing node, while the flight animation keeps plain pointers to both
    // wings. They share one body node, so they are destroyed together.
    wing->animation = flight->HandOverWing(i);
    body->children.push_back(std::move(wing));
  }
  body->animation = std::move(flight);
  return body;
}

// ---- DS_ClockArray

namespace {

// The shipped plate's first triangles lie inside the shipped face's bezel, where that face is
// opaque.
constexpr unsigned int kPlateCoreTriangles = 32;

void MarkOpaqueCore(MeshModel& face) {
  // Both the mesh and the picture must be the shipped ones, since another picture may be
  // transparent there. Call it after loading: it reads the links and the triangle count, which is
  // 0 for a failed mesh.
  const bool shipped = face.meshLink == FileLinkValue{u"common_res.dll", 70} &&
                       face.textureLink == FileLinkValue{u"common_res.dll", 71};
  face.opaqueTriangles = shipped && face.primitiveCount >= kPlateCoreTriangles ? kPlateCoreTriangles : 0;
}

}  // namespace

std::unique_ptr<DS_ABObj> DS_ClockConstructor::CreateInstance(UnitContext& unit) {
  return MakeRuntime<DS_ClockArray>(*this, unit);
}

DS_ClockArray::DS_ClockArray(std::unique_ptr<DS_ClockConstructor> description, UnitContext& unit)
    : DS_3DObjArray(std::move(description), unit) {
  const DS_ClockConstructor& d = clock();
  DS_DocResManager* table = unit.resources;
  models_.resize(2);
  models_[0].model.LoadTexture(d.image, table);
  models_[0].model.LoadMesh(d.mesh, table);
  models_[0].model.translucent = true;
  MarkOpaqueCore(models_[0].model);
  models_[1].model.LoadTexture(d.handsImage, table);
  models_[1].model.LoadMesh(d.mesh, table);
  models_[1].model.translucent = true;
  // This kind of attachment makes no first call, so the constructor has loaded the face itself.
  AttachCallback(imageControls_, this, &DS_ClockArray::OnImageChanged, controlledDesc().image);
  FollowCount();
}

// Detached here because the callback runs on the clock part of the object, which is gone once the
// base destructor starts.
DS_ClockArray::~DS_ClockArray() { imageControls_.Clear(); }

void DS_ClockArray::OnImageChanged() {
  MeshModel& face = models_[0].model;
  face.LoadTexture(clock().image, unit_.resources);
  face.LoadMesh(clock().mesh, unit_.resources);
  MarkOpaqueCore(face);
}

std::unique_ptr<TransformNode> DS_ClockArray::CreateNode() {
  auto face = std::make_unique<TransformNode>();
  face->local = gfx::MatrixScaling(0.01f, 0.01f, 0.01f) * gfx::MatrixRotationX(1.5707964f);
  face->animation = std::make_unique<AC_Static>(static_cast<DS_ClockConstructor&>(controlledDesc()));
  struct HandShape {
    bool hourHand;
    float length, offset;
  };
  for (const HandShape& shape : {HandShape{true, 0.3f, 10.0f}, HandShape{false, 0.38f, 13.0f}}) {
    auto hand = std::make_unique<TransformNode>();
    // The offset is added after the scaling and so is not shortened: a mesh point at z = 100 lands
    // at 40 on the hour hand and 51 on the minute hand, before the face's own transform.
    hand->local = gfx::MatrixScaling(0.01f, 1.0f, shape.length) * gfx::MatrixTranslation(0.0f, 0.0f, shape.offset);
    hand->animation = std::make_unique<AC_ClockArrow>(shape.hourHand);
    face->children.push_back(std::move(hand));
  }
  return face;
}

// ---- DS_3D_in_2D_array

std::unique_ptr<DS_ABObj> DS_3D_in_2D_array_Constructor::CreateInstance(UnitContext& unit) {
  return MakeRuntime<DS_3D_in_2D_array>(*this, unit);
}

DS_3D_in_2D_array::DS_3D_in_2D_array(std::unique_ptr<DS_3D_in_2D_array_Constructor> description,
                                     UnitContext& unit)
    : ModelArrayRuntime(std::move(description), unit) {
  root_.LoadTexture(desc().textureData, unit.resources);
  root_.LoadMesh(desc().meshData, unit.resources);
  UseModelLight(unit.resources);
  const unsigned int count = LimitCount(desc().Tag(), "leaf count", desc().leafCount.Get(), Thinned(kMaxLeaves));
  auto& copies = root_.children;
  while (copies.size() < count) {
    auto copy = std::make_unique<TransformNode>();
    copy->radius = root_.radius;
    copy->centre = root_.centre;
    // The animation refers to the flow settings and flowTime_ instead of copying them, so both
    // must outlive the copies.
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
  // Set before the updates, as the copies read their time from this member.
  flowTime_ = localTime;
  root_.world = root_.local;  // the root has no animation
  for (const auto& copy : root_.children) copy->Update(&root_.world);
}

}  // namespace saverloom
