// A display unit's placement and camera state: where the picture sits on the
// target (Stretch, Fit, Fill or a scene copy), its borders, and the matrices
// every drawable's world transform is built from.
#pragma once

#include <array>

#include "drawing/layer_globals.h"
#include "drawing/render_targets.h"
#include "platform/gfx/d3dx_math.h"

namespace saverloom {

enum Placement { kStretch = 0, kFit = 1, kFill = 2, kSceneCopy = 3 };

struct FitRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct RenderContext {
  // Recomputes the placement of a `pictureWidth` x `pictureHeight` picture on a
  // target of `targetWidth` x `targetHeight`. Unless `keepUnits`, the result is
  // expressed in back-buffer pixels.
  void SetupPlacement(float targetWidth, float targetHeight, int mode, bool keepUnits);
  // The camera's zoom `a` about the picture centre and its pan (x, y) in -1..1.
  void SetCamera(float a, float x, float y);
  // P · camera · mode · fit (the camera is left out for scene copies).
  gfx::Matrix World(const gfx::Matrix& p) const;
  // World, view and projection combined.
  gfx::Matrix WorldViewProjection(const gfx::Matrix& p) const;
  // fit · view · projection (with the mode matrix in scene-copy placement).
  gfx::Matrix ViewProjection() const;

  float pictureWidth = 0.0f;
  float pictureHeight = 0.0f;
  float backBufferWidth = 0.0f;
  float backBufferHeight = 0.0f;

  gfx::Matrix fitMatrix;
  gfx::Matrix modeMatrix;
  gfx::Matrix cameraMatrix;
  gfx::Matrix world;
  gfx::Matrix view = gfx::MatrixLookAtLH({0, 0, -1}, {0, 0, 0}, {0, 1, 0});
  gfx::Matrix projection;
  std::array<Quad4, 4> borderQuads{};
  int placement = kFit;
  float pixelsPerUnitX = 1.0f, pixelsPerUnitY = 1.0f;
  float imageScale = 1.0f;
  FitRect fitRect;
  // The fitted rectangle as floats, in the units of the last setup.
  float fitLeft = 0, fitTop = 0, fitWidth = 0, fitHeight = 0;
  float modeOffsetX = 0.0f, modeOffsetY = 0.0f;
  float inverseZoomX = 1.0f, inverseZoomY = 1.0f;
  // The scene copy's two targets, one pair for the unit whichever slide draws: made at the
  // back buffer's size when a slide's effects first need a copy (and again when that size
  // changes), dropped around a device reset and with the unit.
  RenderTargetSet sceneTargets;
};

}  // namespace saverloom
