// Meshes from X files (assimp), made the way the 3D objects' mesh entry is: every frame's meshes
// merged with their frame transforms, brought to position + normal + one texture coordinate
// (32-byte vertices, format 0x112), normals computed (face normals averaged over the faces
// sharing a vertex), identical vertices shared, triangles kept in file order so that a mesh
// always draws the same way, 16-bit indices, and the bounding sphere of D3DXComputeBoundingSphere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/d3dx_math.h"
#include "platform/gfx/device.h"

namespace saverloom::gfx {

struct MeshVertex {  // fvf::kPositionNormalTex
  Vec3 position;
  Vec3 normal;
  float u = 0, v = 0;
};
static_assert(sizeof(MeshVertex) == 32);

// The CPU side of a loaded mesh (the clone after normals and optimisation).
struct MeshData {
  std::vector<MeshVertex> vertices;
  std::vector<uint16_t> indices;  // 3 per triangle
  Vec3 center;
  float radius = 0;
};

// Reads an X file (text, binary or compressed) from memory; false with *error when it holds no
// usable triangles or more than 65536 vertices.
bool LoadXMesh(const uint8_t* bytes, size_t size, MeshData* out, std::string* error = nullptr);

// The mesh entry: managed, write-only buffers on the device plus counts and sphere.
struct Mesh {
  std::shared_ptr<VertexBuffer> vertices;  // 32 bytes per vertex
  std::shared_ptr<IndexBuffer> indices;    // 16-bit, 3 per triangle
  uint32_t vertex_count = 0, triangle_count = 0;
  Vec3 center;
  float radius = 0;
};
// Loads and uploads; false (and *out empty) for bytes that are not a usable X mesh.
bool CreateMeshFromX(Device& device, const uint8_t* bytes, size_t size, Mesh* out, std::string* error = nullptr);

// D3DXComputeBoundingSphere: centre = average of the positions, radius = largest distance to it.
void ComputeBoundingSphere(const void* vertices, uint32_t count, uint32_t stride, Vec3* center, float* radius);
// D3DXComputeNormals without adjacency over indexed triangles (position at offset 0, normal at 12).
void ComputeNormals(std::vector<MeshVertex>* vertices, const std::vector<uint16_t>& indices);

}  // namespace saverloom::gfx
