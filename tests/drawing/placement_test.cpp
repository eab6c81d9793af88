/*
 * Checks how a picture is placed on its target and how layers save and restore that target. A test
 * fills in the picture and back-buffer sizes first, because SetupPlacement derives the fitted
 * rectangle and the mode's zoom from them; SetCamera then adds zoom and pan, and World combines
 * the results into the matrix through which the tests send picture points. CameraMotion supplies
 * the camera values from a clock and a Random. The layer tests reach the same kind of
 * RenderContext through a UnitContext, which two layers may share while each keeps its own stack
 * of targets.
 */
#include <gtest/gtest.h>

#include "drawing/image_layer.h"
#include "drawing/render_context.h"
#include "params/random.h"

namespace saverloom {
namespace {

// One row of the table below: the inputs are the picture size and mode, and the rest is what
// SetupPlacement must produce for a 1000 by 1000 target.
struct PlacementCase {
  float w, h;  // picture
  int mode;
  // The largest rectangle with the picture's proportions that fits the target, centred. It depends
  // on the picture alone, so rows for one picture share it whatever the mode.
  float left, top, fw, fh;  // fitted rectangle
  // Extra zoom that the mode applies on top of the fit, for x and y separately.
  float zx, zy;
};

// Holds no state and only gives TEST_P its parameter type. The plain TESTs that reuse this suite
// name derive from testing::Test, not from this class.
class PlacementTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, FitsThePictureAndZoomsForTheMode) {
  const auto& c = GetParam();
  RenderContext context;
  context.pictureWidth = c.w;
  context.pictureHeight = c.h;
  context.backBufferWidth = context.backBufferHeight = 1000;
  context.SetupPlacement(1000, 1000, c.mode, false);
  EXPECT_FLOAT_EQ(context.fitLeft, c.left);
  EXPECT_FLOAT_EQ(context.fitTop, c.top);
  EXPECT_FLOAT_EQ(context.fitWidth, c.fw);
  EXPECT_FLOAT_EQ(context.fitHeight, c.fh);
  EXPECT_FLOAT_EQ(context.modeMatrix(1, 1), c.zy);
  EXPECT_FLOAT_EQ(context.modeMatrix(0, 0), c.zx);
  // The picture's centre stays at the target's centre whatever the zoom.
  const gfx::Vec3 centre = gfx::Vec3TransformCoord({c.w / 2, c.h / 2, 0}, context.World(gfx::MatrixIdentity()));
  EXPECT_NEAR(centre.x, 500.0f, 1e-3);
  EXPECT_NEAR(centre.y, 500.0f, 1e-3);
}

// A 1000 by 500 picture fits at scale 1, leaving (1000 - 500) / 2 = 250 above and below. kStretch
// then zooms only the short axis, 1000 / 500 = 2, while kFill uses that larger factor on both axes
// and lets the long one overhang. The 500 by 1000 rows repeat this with the axes exchanged.
INSTANTIATE_TEST_SUITE_P(
    Examples, PlacementTest,
    testing::Values(PlacementCase{1000, 500, kFit, 0, 250, 1000, 500, 1, 1},
                    PlacementCase{1000, 500, kStretch, 0, 250, 1000, 500, 1, 2},
                    PlacementCase{1000, 500, kFill, 0, 250, 1000, 500, 2, 2},
                    PlacementCase{500, 1000, kFill, 250, 0, 500, 1000, 2, 2},
                    PlacementCase{500, 1000, kStretch, 250, 0, 500, 1000, 2, 1}));

// The fit alone puts the picture at y = 250 to 750. The mode's zoom of 2 about the centre, 500,
// carries those edges to 0 and 1000, so both steps must be present in World for the corners to
// match.
TEST(PlacementTest, StretchMapsThePictureCornersOntoTheTargetCorners) {
  RenderContext context;
  context.pictureWidth = 1000;
  context.pictureHeight = 500;
  context.backBufferWidth = context.backBufferHeight = 1000;
  context.SetupPlacement(1000, 1000, kStretch, false);
  const gfx::Matrix world = context.World(gfx::MatrixIdentity());
  const gfx::Vec3 topLeft = gfx::Vec3TransformCoord({0, 0, 0}, world);
  const gfx::Vec3 bottomRight = gfx::Vec3TransformCoord({1000, 500, 0}, world);
  EXPECT_NEAR(topLeft.x, 0, 1e-3);
  EXPECT_NEAR(topLeft.y, 0, 1e-3);
  EXPECT_NEAR(bottomRight.x, 1000, 1e-3);
  EXPECT_NEAR(bottomRight.y, 1000, 1e-3);
}

// No picture size is set here before placement. The fit divides by that size, and isfinite rejects
// both infinity and NaN, so either one leaking into the scales or into the camera's translation in
// row 3 fails the test.
TEST(PlacementTest, PictureWithoutSizeNeverDividesByZero) {
  RenderContext context;
  context.SetupPlacement(800, 600, kFill, true);
  EXPECT_TRUE(std::isfinite(context.modeMatrix(0, 0)));
  EXPECT_TRUE(std::isfinite(context.fitMatrix(0, 0)));
  context.SetCamera(1.2f, 0.5f, 0.5f);
  EXPECT_TRUE(std::isfinite(context.cameraMatrix(3, 0)));
}

TEST(CameraTest, CameraOffIsTheIdentityAndSceneCopiesIgnoreIt) {
  RenderContext context;
  context.pictureWidth = 1000;
  context.pictureHeight = 500;
  context.backBufferWidth = context.backBufferHeight = 1000;
  context.SetupPlacement(1000, 1000, kFit, false);
  DSM_Camera camera;
  CameraMotion motion;
  motion.Reset();
  Random random;
  // With a default DSM_Camera the motion must report a zoom of exactly 1, and feeding its answer
  // to SetCamera must leave the identity matrix, pan included.
  const auto view = motion.Advance(camera, 0.5f, random);
  EXPECT_FLOAT_EQ(view.zoom, 1.0f);
  context.SetCamera(view.zoom, view.x, view.y);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(context.cameraMatrix(r, c), r == c ? 1.0f : 0.0f, 1e-6);
  }
  context.SetCamera(2.0f, 1.0f, 1.0f);
  context.placement = kSceneCopy;
  const gfx::Vec3 corner = gfx::Vec3TransformCoord({1000, 500, 0}, context.World(gfx::MatrixIdentity()));
  EXPECT_NEAR(corner.x, 1000, 1e-3);
}

TEST(CameraTest, ZoomAboutTheCentreAndPanToTheEdges) {
  RenderContext context;
  context.pictureWidth = 1000;
  context.pictureHeight = 1000;
  context.backBufferWidth = context.backBufferHeight = 1000;
  context.SetupPlacement(1000, 1000, kFit, false);
  context.SetCamera(2.0f, 0.0f, 0.0f);
  gfx::Vec3 centre = gfx::Vec3TransformCoord({500, 500, 0}, context.World(gfx::MatrixIdentity()));
  EXPECT_NEAR(centre.x, 500, 1e-3);
  // Panned fully to one side, that edge of the picture meets the edge of the target.
  context.SetCamera(2.0f, -1.0f, -1.0f);
  // At zoom 2 the 1000-wide picture spans -500 to 1500 about the centre. A pan of -1 shifts it by
  // the whole overhang, +500, which brings the left edge from -500 to 0.
  const gfx::Vec3 corner = gfx::Vec3TransformCoord({0, 0, 0}, context.World(gfx::MatrixIdentity()));
  EXPECT_NEAR(corner.x, 0, 1e-3);
  EXPECT_NEAR(corner.y, 0, 1e-3);
  // The opposite pan shifts by -500, so the far edge comes from 1500 to 1000. SetCamera replaces
  // the earlier pan instead of adding to it.
  context.SetCamera(2.0f, 1.0f, 1.0f);
  const gfx::Vec3 far = gfx::Vec3TransformCoord({1000, 1000, 0}, context.World(gfx::MatrixIdentity()));
  EXPECT_NEAR(far.x, 1000, 1e-3);
  EXPECT_NEAR(far.y, 1000, 1e-3);
}

TEST(CameraTest, PanningStartsAMoveOnTheFirstFrameAndEasesIn) {
  DSM_Camera camera;
  camera.panEnabled.Ref() = 1;
  CameraMotion motion;
  motion.Reset();
  Random random;
  random.Seed(2);  // first draw odd: a real move
  while (random.Next() % 2 == 0) {
  }
  const uint32_t seed = random.State();
  random.Seed(seed);
  const auto first = motion.Advance(camera, 0.0f, random);
  // The move begins at the time passed to this very call, so panning does not wait for an earlier
  // frame to set it up.
  EXPECT_FLOAT_EQ(motion.moveStart, 0.0f);
  EXPECT_GT(motion.moveEnd, 0.0f);
  // Panning needs a picture larger than the target, hence a zoom above 1 even though this test
  // sets none.
  EXPECT_FLOAT_EQ(first.zoom, 1.2f);
  EXPECT_FLOAT_EQ(first.x, 0.0f);  // the ease starts at the old position
  // About 20 seconds in steps of 0.1. Pan must stay within -1 to 1, because at those limits the
  // picture's edge already meets the target's and going further would uncover the background.
  for (float t = 0.1f; t < 20.0f; t += 0.1f) {
    const auto v = motion.Advance(camera, t, random);
    EXPECT_GE(v.x, -1.0f);
    EXPECT_LE(v.x, 1.0f);
  }
}

TEST(CameraTest, ClockStepsAreClampedAndBackwardsTimeStepsNothing) {
  DSM_Camera camera;
  CameraMotion motion;
  motion.Reset();
  Random random;
  motion.Advance(camera, 10.0f, random);
  // Ten seconds pass in one call, but a single step counts for at most 0.2, so a long pause
  // between frames does not make the camera jump.
  EXPECT_FLOAT_EQ(motion.clock.phase, 0.2f);  // speed 50 maps to 1.0
  // Time runs from 10 back to 3. The step becomes 0 and not -7, so the phase holds still.
  motion.Advance(camera, 3.0f, random);
  EXPECT_FLOAT_EQ(motion.clock.phase, 0.2f);
}

TEST(ImageLayerTest, TargetPushesNestAndRestore) {
  UnitContext unit;
  DS_2D_Light layer;
  // BeginRun comes first because the later setters take no unit, yet their results are read from
  // this one.
  layer.BeginRun(unit);
  unit.render.backBufferWidth = 1920;
  unit.render.backBufferHeight = 1080;
  layer.SetPictureSize(1600, 900);
  layer.SetPlacement(kFill);
  layer.SetTargetSize(1920, 1080);
  EXPECT_FLOAT_EQ(unit.globals.width, 1600.0f);
  layer.PushTarget(512, 512);
  layer.PushTarget(256, 256);
  EXPECT_TRUE(layer.run().redirected);
  layer.SetTargetSize(100, 100);  // ignored while redirected
  EXPECT_EQ(layer.run().targetWidth, 256);
  // One push is still open after this pop, so the size returns to the outer 512 and the layer
  // stays redirected. Only the pop matching the first push ends the redirection.
  layer.PopTarget();
  EXPECT_EQ(layer.run().targetWidth, 512);
  EXPECT_TRUE(layer.run().redirected);
  layer.PopTarget();
  EXPECT_EQ(layer.run().targetWidth, 1920);
  EXPECT_FALSE(layer.run().redirected);
  // The placement chosen before the pushes must be in force again once the last one is popped.
  EXPECT_EQ(unit.render.placement, kFill);
}

// Both layers run on one unit, so a stack kept there would mix their pushes. The pops are
// deliberately made in a different order from a shared stack's to show that each layer restores
// its own size.
TEST(ImageLayerTest, EachPlayHasItsOwnPushesAndABeginningStartsAfresh) {
  UnitContext unit;
  DS_2D_Light first, second;
  first.BeginRun(unit);
  second.BeginRun(unit);
  first.SetTargetSize(640, 480);
  second.SetTargetSize(800, 600);
  first.PushTarget(64, 64);
  second.PushTarget(32, 32);
  second.PopTarget();  // restores the second layer's own size and ends its redirection
  EXPECT_EQ(second.run().targetWidth, 800);
  EXPECT_FALSE(second.run().redirected);
  EXPECT_TRUE(first.run().redirected);
  second.PopTarget();  // nothing of its own left to pop
  EXPECT_EQ(second.run().targetWidth, 800);
  EXPECT_EQ(first.run().targetWidth, 64);
  // The push of 64 is never popped. Beginning again must drop it together with the old size, or an
  // unfinished play would leave the next one redirected.
  first.BeginRun(unit);
  EXPECT_FALSE(first.run().redirected);
  EXPECT_EQ(first.run().targetWidth, 0);
}

}  // namespace
}  // namespace saverloom
