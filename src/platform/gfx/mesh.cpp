// X-file meshes through assimp. assimp turns X files right-handed on import;
// aiProcess_ConvertToLeftHanded turns them back, so positions, texture coordinates and the
// clockwise front faces are the file's own, as D3DX reads them.
#include "platform/gfx/mesh.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

namespace saverloom::gfx {

namespace {

// Turns the bytes of an X file into one flat triangle mesh and uploads it to device buffers.
// CreateMeshFromX calls LoadXMesh, where Builder walks the node tree and collects shared vertices
// and indices, after which ComputeNormals and ComputeBoundingSphere fill in the rest. Normals have
// to come after the walk, since they are summed over the faces that share a finished vertex. When
// either loader fails, its output object is left empty.
constexpr size_t kMaxVertices = 65536;  // 16-bit indices

// The point is treated as having w = 1, so the translation applies too.
Vec3 Transform(const aiMatrix4x4& m, const aiVector3D& p) {
  aiVector3D r = m * p;
  return {r.x, r.y, r.z};
}

// One instance serves the whole recursion, so vertices are shared across meshes and nodes as well
// as within one mesh.
struct Builder {
  MeshData* out;
  // Identical position + texture coordinate share one vertex (bit-exact keys), first seen first.
  std::map<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>, uint32_t> index_of;
  bool overflow = false;

  uint32_t Add(const Vec3& p, float u, float v) {
    auto bits = [](float f) {
      uint32_t b;
      // Comparing bits keeps the map's ordering valid even for NaN, and treats 0.0 and -0.0 as
      // different.
      std::memcpy(&b, &f, 4);
      return b;
    };
    auto key = std::make_tuple(bits(p.x), bits(p.y), bits(p.z), bits(u), bits(v));
    auto it = index_of.find(key);
    if (it != index_of.end()) return it->second;
    uint32_t index = static_cast<uint32_t>(out->vertices.size());
    // Index 65535 is the last that fits 16 bits. Past it the returned 0 is a placeholder, and
    // LoadXMesh discards the whole result once overflow is set.
    if (index >= kMaxVertices) {
      overflow = true;
      return 0;
    }
    out->vertices.push_back(MeshVertex{p, {0, 0, 0}, u, v});
    index_of.emplace(key, index);
    return index;
  }

  void Visit(const aiScene* scene, const aiNode* node, const aiMatrix4x4& parent) {
    // assimp uses column vectors, so the node's own transform applies first and its parent's after
    // it.
    aiMatrix4x4 world = parent * node->mTransformation;
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
      // Nodes refer to meshes by index; one used by two nodes is emitted twice, once per
      // transform.
      const aiMesh* mesh = scene->mMeshes[node->mMeshes[i]];
      // The field is a bit mask, so a mesh mixing triangles with lines passes here and is filtered
      // face by face below.
      if (!(mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
      for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        if (face.mNumIndices != 3) continue;  // points and lines carry no surface
        uint16_t tri[3];
        for (int k = 0; k < 3; ++k) {
          unsigned vi = face.mIndices[k];
          float u = 0, v = 0;
          // Without a first texture channel the coordinates stay 0, and vertices then merge by
          // position alone.
          if (mesh->mTextureCoords[0]) {
            u = mesh->mTextureCoords[0][vi].x;
            v = mesh->mTextureCoords[0][vi].y;
          }
          tri[k] = static_cast<uint16_t>(Add(Transform(world, mesh->mVertices[vi]), u, v));
        }
        out->indices.insert(out->indices.end(), tri, tri + 3);
      }
    }
    for (unsigned c = 0; c < node->mNumChildren; ++c) Visit(scene, node->mChildren[c], world);
  }
};

}  // namespace

// Adds the unit normal of a face to its three corners and normalises the sums, so a large face
// weighs no more than a small one.
void ComputeNormals(std::vector<MeshVertex>* vertices, const std::vector<uint16_t>& indices) {
  for (auto& v : *vertices) v.normal = {0, 0, 0};
  // Written as i + 2 < size so that an empty list cannot underflow and a trailing partial triangle
  // is ignored: 7 indices give two triangles.
  for (size_t i = 0; i + 2 < indices.size(); i += 3) {
    MeshVertex& a = (*vertices)[indices[i]];
    MeshVertex& b = (*vertices)[indices[i + 1]];
    MeshVertex& c = (*vertices)[indices[i + 2]];
    // Clockwise front faces (left-handed): this cross product points towards the viewer.
    Vec3 n = Vec3Normalize(Vec3Cross(b.position - a.position, c.position - a.position));
    a.normal = a.normal + n;
    b.normal = b.normal + n;
    c.normal = c.normal + n;
  }
  for (auto& v : *vertices) v.normal = Vec3Normalize(v.normal);
}

// The position must be the first 12 bytes of a vertex; the stride skips whatever follows.
void ComputeBoundingSphere(const void* vertices, uint32_t count, uint32_t stride, Vec3* center, float* radius) {
  *center = {0, 0, 0};
  *radius = 0;
  if (count == 0) return;
  auto at = [&](uint32_t i) {
    Vec3 p;
    std::memcpy(&p, static_cast<const uint8_t*>(vertices) + static_cast<size_t>(i) * stride, sizeof p);
    return p;
  };
  Vec3 sum{0, 0, 0};
  for (uint32_t i = 0; i < count; ++i) sum = sum + at(i);
  *center = sum * (1.0f / static_cast<float>(count));
  // Needs the finished centre, hence the second pass. Points at x = 0, 0 and 3 give centre 1 and
  // radius 2, which is not the smallest enclosing sphere.
  for (uint32_t i = 0; i < count; ++i) *radius = std::max(*radius, Vec3Length(at(i) - *center));
}

bool LoadXMesh(const uint8_t* bytes, size_t size, MeshData* out, std::string* error) {
  *out = MeshData{};
  // The fixed X file header is 16 bytes long and starts with this magic.
  if (!bytes || size < 16 || std::memcmp(bytes, "xof ", 4) != 0) {
    if (error) *error = "not an X file";
    return false;
  }
  // The importer owns the scene and frees it on return, so Builder copies what it needs.
  Assimp::Importer importer;
  // Data in memory has no file name, so the "x" hint tells assimp which format to expect.
  const aiScene* scene = importer.ReadFileFromMemory(bytes, size, aiProcess_Triangulate | aiProcess_ConvertToLeftHanded, "x");
  if (!scene || !scene->mRootNode) {
    if (error) *error = std::string("X file: ") + importer.GetErrorString();
    return false;
  }
  Builder builder{out, {}, false};
  builder.Visit(scene, scene->mRootNode, aiMatrix4x4());
  if (builder.overflow || out->indices.empty()) {
    if (error) *error = builder.overflow ? "X file: more than 65536 vertices" : "X file: no triangles";
    *out = MeshData{};
    return false;
  }
  ComputeNormals(&out->vertices, out->indices);
  ComputeBoundingSphere(out->vertices.data(), static_cast<uint32_t>(out->vertices.size()), sizeof(MeshVertex), &out->center,
                        &out->radius);
  return true;
}

bool CreateMeshFromX(Device& device, const uint8_t* bytes, size_t size, Mesh* out, std::string* error) {
  *out = Mesh{};
  MeshData data;
  if (!LoadXMesh(bytes, size, &data, error)) return false;
  // The vertex limit keeps this at or below 65536 * 32 = 2097152 bytes.
  uint32_t vb_bytes = static_cast<uint32_t>(data.vertices.size() * sizeof(MeshVertex));
  uint32_t ib_bytes = static_cast<uint32_t>(data.indices.size() * 2);
  auto vb = device.CreateVertexBuffer(vb_bytes, usage::kWriteOnly, 0, Pool::Managed);
  auto ib = device.CreateIndexBuffer(ib_bytes, usage::kWriteOnly, Pool::Managed);
  if (!vb || !ib) {
    if (error) *error = "the device refused the mesh buffers";
    return false;
  }
  void* v = vb->Lock();
  void* i = ib->Lock();
  if (!v || !i) return false;
  // A plain copy works because MeshVertex is exactly the 32-byte layout of the buffer.
  std::memcpy(v, data.vertices.data(), vb_bytes);
  std::memcpy(i, data.indices.data(), ib_bytes);
  vb->Unlock();
  ib->Unlock();
  out->vertices = std::move(vb);
  out->indices = std::move(ib);
  out->vertex_count = static_cast<uint32_t>(data.vertices.size());
  out->triangle_count = static_cast<uint32_t>(data.indices.size() / 3);
  out->center = data.center;
  out->radius = data.radius;
  return true;
}

}  // namespace saverloom::gfx
