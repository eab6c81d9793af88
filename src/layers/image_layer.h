// The slide's image layer: its picture, its pan-and-zoom camera and its border
// image. The 2D lights derive from DS_2D_Light.
#pragma once

#include "document/document_object.h"
#include "document/file_link.h"
#include "params/media_param.h"
#include "layers/render_context.h"

namespace saverloom {

class DSM_Camera final : public DS_IOF_Item {
  SL_DOCUMENT_CLASS(DSM_Camera, 2);

  DSM_Camera() = default;
  DSM_Camera(const DSM_Camera&) = default;

  struct View {
    float zoom = 1.0f;
    float x = 0.0f;  // pan, -1..1
    float y = 0.0f;
  };
  // Slide start: running again, motion state zeroed.
  void Reset();
  // Advances the speed clock to `t` and returns the zoom and pan for this frame.
  View Advance(float t);

  MediaParamT<int> panEnabled;
  UINTSclaleTo<float> zoom{120, 0.01f, 0.0f};
  MediaSpeedParam speed{50, 0.02f, 0.0f};
  DS_ImageFileLink borderImage{u"common_res.dll", 6};
  // Run state, not stored.
  MediaParamTB<int> running;
  float fromX = 0, toX = 0, fromY = 0, toY = 0;
  float moveStart = 0, moveEnd = 0;
};

class DS_2D_Light : public DS_IOF_Item {
  SL_DOCUMENT_CLASS(DS_2D_Light, 3);

  DS_2D_Light() = default;
  DS_2D_Light(const DS_2D_Light&) = delete;
  DS_2D_Light& operator=(const DS_2D_Light&) = delete;

  // Stores the target size (unless a push redirects drawing), recomputes the
  // placement and publishes the layer globals.
  void SetTargetSize(int width, int height);
  void SetPlacement(int mode);
  void AdvanceCamera(float t);
  bool IsCameraRunning() const { return camera.running.Get() == 1; }
  // Drawing into a target of its own size, and back.
  void PushTarget(int width, int height);
  void PopTarget();
  // The picture's size in pixels, as the resource table reports it.
  void SetPictureSize(unsigned int w, unsigned int h);

  DS_ImageFileLink picture{u"common_res.dll", 5};
  DSM_Camera camera;
  unsigned int width = 0;
  unsigned int height = 0;
  int copyPlacement = 1;
  int pushPlacement = 1;
  int targetWidth = 0;
  int targetHeight = 0;
  bool redirected = false;

 private:
  void Publish();
};

}  // namespace saverloom
