/*
 * Sets the layer's camera transforms on the device, then projects the picture's corners to decide
 * whether the target must first be cleared to opaque black. With keepTarget the transforms are
 * still set and only the clear is left out.
 */
#include "lights/direct_picture.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/device.h"

namespace saverloom {

void BeginDirectPicture(DS_2D_Light& layer, bool keepTarget) {
  gfx::Device* device = layer.device();
  if (!device) return;
  const RenderContext& context = layer.context();
  device->SetTransform(gfx::TransformSlot::View, context.view);
  device->SetTransform(gfx::TransformSlot::Projection, context.projection);
  layer.SetWorld(gfx::MatrixIdentity());
  if (keepTarget) return;
  // An upright picture whose corners reach past the target's on every side covers it.
  const gfx::Matrix m = context.WorldViewProjection(gfx::MatrixIdentity());
  // Starts inside out, beyond the -1 to 1 of the target, so only real corners can pass the test
  // below.
  float left = 2.0f, right = -2.0f, bottom = 2.0f, top = -2.0f;
  bool upright = true;
  const Quad4& quad = layer.run().pictureQuad;
  for (const QuadVertex& v : quad) {
    const gfx::Vec2 p = gfx::Vec2TransformCoord({v.x, v.y}, m);
    left = std::min(left, p.x), right = std::max(right, p.x);
    bottom = std::min(bottom, p.y), top = std::max(top, p.y);
  }
  // A turned picture's bounding box can enclose the target while leaving its corners bare, so the
  // edge between corners 0 and 1 must also be vertical.
  const gfx::Vec2 a = gfx::Vec2TransformCoord({quad[0].x, quad[0].y}, m), b = gfx::Vec2TransformCoord({quad[1].x, quad[1].y}, m);
  upright = std::abs(a.x - b.x) < 1e-4f;
  const bool covers = upright && layer.pictureTexture() && left <= -1.0f && right >= 1.0f && bottom <= -1.0f && top >= 1.0f;
  if (!covers) device->Clear(gfx::clear::kTarget, 0xFF000000);
}

}  // namespace saverloom
