/*
 * Updates the node trees from parent to child and fills models with buffers and textures from the
 * resource table. Loading replaces what the model held, so a failed lookup leaves it empty rather
 * than showing old content.
 */
#include "objects3d/scene_graph.h"

#include "media/resource_table.h"
#include "objects3d/node_animations.h"
#include "platform/gfx/mesh.h"

namespace saverloom {

// Defined here, where the animation class is complete, as the owning pointer needs that to delete
// it.
TransformNode::TransformNode() = default;
TransformNode::~TransformNode() = default;
TransformNode::TransformNode(TransformNode&&) noexcept = default;
TransformNode& TransformNode::operator=(TransformNode&&) noexcept = default;

void TransformNode::Update(const gfx::Matrix* parentWorld) {
  if (animation) {
    // Apply must work node.local in itself; it is not multiplied in afterwards.
    animation->Apply(*this);
  } else {
    world = local;
  }
  if (parentWorld) world = world * *parentWorld;
  for (const auto& child : children) child->Update(&world);
}

void MeshModel::LoadTexture(const DS_ImageFileLink& link, DS_DocResManager* table) {
  // Kept even without a table, since the clock compares the links later.
  textureLink = link.value;
  texture.reset();
  if (table) {
    const ImageEntry& entry = table->GetImage(link.value);
    if (!entry.textures.empty()) texture = entry.textures.front();
  }
}

void MeshModel::LoadMesh(const DS_MeshFile& link, DS_DocResManager* table) {
  meshLink = link.value;
  const std::shared_ptr<gfx::Mesh> mesh = table ? table->GetMesh(link.value) : nullptr;
  SetMesh(mesh.get());
}

void MeshModel::LoadTexture(const ModuleFileData& record, DS_DocResManager* table) {
  texture.reset();
  if (table) texture = table->GetRecordTexture(record).texture;
}

void MeshModel::LoadMesh(const ModuleFileData& record, DS_DocResManager* table) {
  const std::shared_ptr<gfx::Mesh> mesh = table ? table->GetRecordMesh(record) : nullptr;
  SetMesh(mesh.get());
}

void MeshModel::SetMesh(const gfx::Mesh* mesh) {
  if (!mesh || !mesh->vertices || !mesh->indices) {
    vertexBuffer.reset();
    indexBuffer.reset();
    vertexCount = primitiveCount = 0;
    radius = 0.0f;
    centre = {};
    return;
  }
  // Shared ownership keeps the buffers alive after the caller lets go of the mesh.
  vertexBuffer = mesh->vertices;
  indexBuffer = mesh->indices;
  vertexCount = mesh->vertex_count;
  primitiveCount = mesh->triangle_count;
  radius = mesh->radius;
  centre = {mesh->center.x, mesh->center.y, mesh->center.z};
  primitiveType = kTriangleList;
}

}  // namespace saverloom
