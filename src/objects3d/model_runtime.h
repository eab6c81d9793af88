// The runtime base of the 3D object arrays: the description clone, and the draw lists the
// image layer draws the models from (one per model: its buffers and texture, and the world
// matrix and winding of every node it is drawn at). The mesh buffers belong to the resource
// table, are managed and survive device resets; the lists only grow, so a frame allocates nothing.
// Butterflies and drifting copies are lit by the model light effect of the shipped module.
#pragma once

#include <vector>

#include "drawing/image_layer.h"
#include "media/resource_table.h"
#include "objects3d/scene_graph.h"
#include "effect/effect_bases.h"

namespace saverloom {

template <class Description>
class ModelArrayRuntime : public EffectRuntime<Description> {
 public:
  using EffectRuntime<Description>::EffectRuntime;

  // The settings, read only.
  const Description& desc() const { return EffectRuntime<Description>::desc(); }

 protected:
  // The clone, for the controllers that follow its settings: attaching one needs a
  // non-const parameter.
  Description& controlledDesc() const { return EffectRuntime<Description>::desc(); }

  // The models drawn from now on are lit by our model light (none in the table: the layer's).
  void UseModelLight(DS_DocResManager* table) {
    if (table) light_ = table->GetEffect(FileLinkValue{u"common_res.dll", kModelLight});
  }

  // Points `list` at the model and copies the nodes' (pointers or owning pointers) matrices.
  template <class Nodes>
  void FillDrawList(ModelDrawList& list, const MeshModel& model, const Nodes& nodes) const {
    list.effect = light_;
    Geometry& g = list.geometry;
    g.vertices = model.vertexBuffer;
    g.indices = model.indexBuffer;
    g.type = gfx::PrimitiveType::TriangleList;
    g.vertexCount = model.vertexCount;
    g.primitiveCount = model.primitiveCount;
    list.texture = model.texture;
    list.translucent = model.translucent;
    list.opaqueTriangles = model.opaqueTriangles;
    list.nodes.resize(nodes.size());
    size_t i = 0;
    for (const auto& node : nodes) {
      const TransformNode& n = *node;
      list.nodes[i++] = {n.world, n.winding};
    }
  }

 private:
  static constexpr int64_t kModelLight = 1170;
  std::shared_ptr<gfx::Effect> light_;
};

}  // namespace saverloom
