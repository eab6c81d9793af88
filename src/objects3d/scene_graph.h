// The node graph the 3D objects draw their meshes at: nodes with a fixed local and a per-frame
// world matrix, an optional animation and owned children; models that carry a mesh's device
// buffers, a texture and a translucency flag; and the binding of a model to the nodes it is
// drawn at. Node positions are layer pixels (x right, y down, the picture at z = 0).
#pragma once

#include <memory>
#include <vector>

#include "media/file_link.h"
#include "params/media_param.h"
#include "platform/gfx/d3dx_math.h"

namespace saverloom {

namespace gfx {
class IndexBuffer;
class Texture;
class VertexBuffer;
struct Mesh;
}  // namespace gfx

class DS_AnimationBase;
class DS_DocResManager;
struct ModuleFileData;

// One node of a model tree. It owns its children and its animation.
struct TransformNode {
  TransformNode();
  virtual ~TransformNode();
  TransformNode(const TransformNode&) = delete;
  TransformNode& operator=(const TransformNode&) = delete;
  TransformNode(TransformNode&&) noexcept;
  TransformNode& operator=(TransformNode&&) noexcept;

  // The animation (or the local matrix) gives the world, then the parent's world is
  // multiplied in after it; the children follow in list order with this node's world.
  void Update(const gfx::Matrix* parentWorld);

  float radius = 0.0f;  // bounding sphere of the mesh drawn here
  Vector3 centre;
  gfx::Matrix world;    // rebuilt every frame
  gfx::Matrix local;    // the node's fixed transform
  std::unique_ptr<DS_AnimationBase> animation;
  bool winding = true;  // true: culled counter-clockwise when drawn
  std::vector<std::unique_ptr<TransformNode>> children;
};

// A drawable mesh with its texture, loaded from the current resource table. A mesh that cannot
// be made leaves the model without buffers and with counts 0 (it draws nothing); a picture that
// cannot be found leaves the texture empty (drawn untextured).
struct MeshModel : TransformNode {
  static constexpr int kTriangleStrip = 5;
  static constexpr int kTriangleList = 4;

  // From the unit's resource table (none: nothing to draw).
  void LoadTexture(const DS_ImageFileLink& link, DS_DocResManager* table);
  void LoadMesh(const DS_MeshFile& link, DS_DocResManager* table);
  // The same from a stored record (the drifting copies' mesh and picture).
  void LoadTexture(const ModuleFileData& record, DS_DocResManager* table);
  void LoadMesh(const ModuleFileData& record, DS_DocResManager* table);
  // Takes the entry's buffers, counts and bounding sphere; null empties the model.
  void SetMesh(const gfx::Mesh* mesh);

  std::shared_ptr<gfx::VertexBuffer> vertexBuffer;  // position, normal, 1 texture coordinate
  unsigned int vertexCount = 0;
  int primitiveType = kTriangleStrip;
  std::shared_ptr<gfx::IndexBuffer> indexBuffer;  // 16-bit, 3 per triangle
  unsigned int primitiveCount = 0;
  std::shared_ptr<gfx::Texture> texture;
  bool translucent = false;
  // Translucent: the first triangles its picture covers opaquely (drawn without blending).
  unsigned int opaqueTriangles = 0;
  // Where the mesh and the picture came from.
  FileLinkValue textureLink;
  FileLinkValue meshLink;
};

// A model and the nodes (not owned) it is drawn at.
struct ModelBinding {
  MeshModel model;
  std::vector<TransformNode*> nodes;
};

using ModelList = std::vector<ModelBinding>;
using NodeList = std::vector<std::unique_ptr<TransformNode>>;

}  // namespace saverloom
