/*
 * Each draw call moves a phase machine on by at most one step: the loading picture, the load, then
 * playing frames, with a failed load as the dead end. Loading turns the shared bytes or a folder
 * into a document, and a show player is built over that document and the unit context. Time
 * stepping and rendering are separate, so a frame can advance the show without drawing it. A dirty
 * flag, set at the start and after a device reset, forces the next playing frame to be drawn.
 */
#include "scene/scene_player.h"

#include <new>

#include "document/load_error.h"
#include "platform/gfx/device.h"
#include "platform/gfx/texture_codecs.h"

namespace saverloom {

using namespace gfx;

namespace {

// Passed raw to DrawPrimitiveUp, so the field order and size must match fvf::kScreenColorTex.
struct LoadingVertex {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};

}  // namespace

ScenePlayer::ScenePlayer(Device& device, SharedBytes document, std::span<const uint8_t> loadingPicture,
                         Options options)
    : device_(device),
      documentBytes_(std::move(document)),
      loadingBytes_(loadingPicture.begin(), loadingPicture.end()),
      options_(options) {
  unit_.device = &device_;
}

ScenePlayer::~ScenePlayer() = default;

void ScenePlayer::Select() {
  const SurfaceDesc back = device_.GetBackBuffer()->Desc();
  unit_.render.backBufferWidth = static_cast<float>(back.width);
  unit_.render.backBufferHeight = static_cast<float>(back.height);
}

void ScenePlayer::DrawLoadingPicture() {
  // Made on demand, so a texture dropped by ReleaseDeviceObjects is rebuilt from the kept bytes.
  if (!loadingTexture_ && !loadingBytes_.empty()) {
    loadingTexture_ = CreateTextureFromMemory(device_, loadingBytes_.data(), loadingBytes_.size());
  }
  const SurfaceDesc back = device_.GetBackBuffer()->Desc();
  // A centred square two thirds of the height: 1920 x 1080 gives s = 720, x0 = 600, y0 = 180.
  const float s = static_cast<float>(back.height * 2 / 3);
  const float x0 = (static_cast<float>(back.width) - s) * 0.5f;
  const float y0 = (static_cast<float>(back.height) - s) * 0.5f;
  const LoadingVertex quad[4] = {{x0, y0 + s, 0, 1, 0xFFFFFFFF, 0, 1},
                                 {x0, y0, 0, 1, 0xFFFFFFFF, 0, 0},
                                 {x0 + s, y0 + s, 0, 1, 0xFFFFFFFF, 1, 1},
                                 {x0 + s, y0, 0, 1, 0xFFFFFFFF, 1, 0}};
  device_.BeginScene();
  device_.Clear(clear::kTarget | clear::kZBuffer, 0xFF000000, 1.0f);
  if (loadingTexture_) {
    device_.SetSamplerState(0, SamplerState::MinFilter, static_cast<uint32_t>(Filter::Linear));
    device_.SetSamplerState(0, SamplerState::MagFilter, static_cast<uint32_t>(Filter::Linear));
    device_.SetTexture(0, loadingTexture_);
    device_.SetFvf(fvf::kScreenColorTex);
    device_.DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, quad, sizeof(LoadingVertex));
  }
  device_.EndScene();
}

void ScenePlayer::Load() {
  try {
    document_ = options_.folder ? FolderDocument() : std::make_unique<Document>(LoadDocumentInPlace(documentBytes_));
    document_->resources->CreateDeviceObjects(device_);
    // Must precede the ShowPlayer, whose construction makes instances that look up their files
    // through unit_.
    unit_.resources = document_->resources.get();
    if (options_.folder) {
      feed_ = std::make_unique<PictureFeed>(*options_.folder);
      show_ = std::make_unique<ShowPlayer>(*document_->show, unit_, *feed_);
    } else {
      show_ = std::make_unique<ShowPlayer>(*document_->show, unit_);
    }
    show_->SetPicturePosition(options_.picturePosition);
    // Copied before Fail can destroy show_, so the host can still read the list.
    skipped_ = show_->skipped();
    // Some unreadable pictures are tolerated; the load fails only when they leave no slide at all.
    if (show_->slides().empty() && !skipped_.empty()) {
      // A folder's show ends its lines with the folder's own.
      Fail(kErrorMediaNotLoaded, options_.folder ? skipped_.back() + "; " + skipped_.front()
                                                 : "none of the scene's pictures can be read; " + skipped_.front());
      return;
    }
    // Set last: the Playing branches use show_ without a null check.
    phase_ = Phase::Playing;
  } catch (const LoadError& error) {
    Fail(error.code(), error.what());
  } catch (const std::bad_alloc&) {
    Fail(kErrorMediaNotLoaded, "out of memory while loading the scene");
  }
  documentBytes_.clear();  // the document's files keep what they need of the bytes
}

std::unique_ptr<Document> ScenePlayer::FolderDocument() {
  auto document = std::make_unique<Document>();
  document->show->slides.push_back(MakeFolderSlide(FileLinkValue{}));
  return document;
}

// Tears down users before what they use: the show refers to the feed, the document and
// unit_.resources.
void ScenePlayer::Fail(uint32_t code, const std::string& why) {
  documentBytes_.clear();
  unit_.resources = nullptr;
  show_.reset();
  feed_.reset();
  document_.reset();
  errorCode_ = code;
  errorText_ = why;
  phase_ = Phase::Failed;
}

void ScenePlayer::Advance(float showTime) {
  if (phase_ == Phase::Playing) show_->AdvanceTime(showTime);
}

void ScenePlayer::DrawFrame(float showTime) {
  switch (phase_) {
    case Phase::ShowLoadingPicture:
      DrawLoadingPicture();
      // Moving on only after drawing lets the caller present the picture before the next call
      // blocks in Load.
      phase_ = Phase::Load;
      break;
    case Phase::Load:
      Load();
      break;
    case Phase::Playing:
      show_->AdvanceTime(showTime);
      RenderShow();
      break;
    case Phase::Failed:
      break;
  }
}

bool ScenePlayer::DrawFrameIfChanged(float showTime, bool force) {
  if (phase_ != Phase::Playing || force || mustDraw_) {
    DrawFrame(showTime);
    return true;
  }
  show_->AdvanceTime(showTime);
  // Asked after AdvanceTime, so the answer reflects this frame's time even when nothing is drawn.
  if (!show_->MayChangeScreen()) return false;
  RenderShow();
  return true;
}

void ScenePlayer::AdvanceBefore(float showTime) {
  for (int frame = 0;; ++frame) {
    const float t = static_cast<float>(frame) * kFrameStep;
    // For showTime 0.1 this advances at 0, 0.03 and 0.06, then stops at 0.09 because 0.12 is past
    // it; below 0.03 nothing is advanced.
    if (showTime < t + kFrameStep) break;
    Advance(t);
  }
}

bool ScenePlayer::DrawHeldFrame(float showTime, bool force) {
  if (phase_ != Phase::Playing) {
    DrawFrame(showTime);
    return true;
  }
  // The stepping starts from 0, so it must run only once; later redraws render the held state and
  // ignore showTime.
  if (!heldDrawn_) {
    AdvanceBefore(showTime);
    DrawFrame(showTime);
    heldDrawn_ = true;
    return true;
  }
  if (!force && !mustDraw_) return false;
  RenderShow();
  return true;
}

void ScenePlayer::RenderShow() {
  device_.BeginScene();
  show_->Render(0);
  device_.EndScene();
  mustDraw_ = false;
}

void ScenePlayer::ReleaseDeviceObjects() {
  loadingTexture_.reset();
  unit_.render.sceneTargets.Release();
  // Playing has both document_ and show_, and Fail drops both, so one test covers the two.
  if (document_) {
    show_->ReleaseDeviceObjects();
    document_->resources->ReleaseDeviceObjects();  // glow targets, effects' and fonts' device state
  }
}

void ScenePlayer::RestoreDeviceObjects() {
  // Makes DrawFrameIfChanged and DrawHeldFrame draw again even if the show itself has not changed.
  mustDraw_ = true;
  if (show_) show_->RestoreDeviceObjects();
}

}  // namespace saverloom
