// The slide's image layer: its picture, its pan-and-zoom camera and its border
// image. The 2D lights derive from DS_2D_Light.
#pragma once

#include "document/document_object.h"
#include "document/file_link.h"
#include "params/media_param.h"

namespace saverloom {

class DSM_Camera final : public DS_IOF_Item {
  SL_DOCUMENT_CLASS(DSM_Camera, 2);

  DSM_Camera() = default;
  DSM_Camera(const DSM_Camera&) = default;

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

  DS_ImageFileLink picture{u"common_res.dll", 5};
  DSM_Camera camera;
};

}  // namespace saverloom
