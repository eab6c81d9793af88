// The generator tests' fixture: runtimes made on a small headless device, and plain pictures.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "drawing/unit_context.h"
#include "scene/document.h"
#include "generators/generator_runtime.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/texture_codecs.h"

namespace saverloom {

class GeneratorRuntimeTest : public testing::Test {
 protected:
  void SetUp() override {
    gfx::PresentParams params;
    params.back_buffer_width = 64;
    params.back_buffer_height = 64;
    std::string error;
    device_ = gfx::CreateHeadlessDevice(params, &error);
    ASSERT_TRUE(device_) << error;
    unit_.device = device_.get();
  }
  // The description's runtime object on the test device, prepared.
  template <class D>
  std::unique_ptr<DS_ParticlesObj> Make(const D& description) {
    D copy = description;
    std::unique_ptr<DS_ABObj> object = copy.CreateInstance(unit_);
    return std::unique_ptr<DS_ParticlesObj>(static_cast<DS_ParticlesObj*>(object.release()));
  }
  std::unique_ptr<gfx::Device> device_;
  UnitContext unit_;
};

// A w x h PNG of one colour.
inline std::vector<uint8_t> SolidPng(uint32_t w, uint32_t h, uint32_t argb) {
  return gfx::EncodePng(std::vector<uint32_t>(w * h, argb), w, h, false);
}

// The pictures of OneEffectShow: black 200 x 200 under the slide, white 8 x 8 for the effect.
inline const FileLinkValue kBlackPicture{u"black.png", 1}, kWhitePicture{u"white.png", 2};

// The bytes of a document of one slide, shown 100 seconds without a fade in: kBlackPicture
// with `effect` over it.
inline std::vector<uint8_t> OneEffectShow(std::unique_ptr<DS_ABObj_Constructor> effect) {
  Document document;
  for (const auto& [link, png] : {std::pair{kBlackPicture, SolidPng(200, 200, 0xFF000000)},
                                  std::pair{kWhitePicture, SolidPng(8, 8, 0xFFFFFFFF)}}) {
    ModuleFileData frame;
    frame.path = link.path;
    frame.data = png;
    document.resources->imageFiles[link] = {frame};
  }
  auto slide = std::make_unique<DS_SlideContainer>();
  slide->showSeconds.Ref() = 100;
  slide->fadeInSeconds.Ref() = 0;
  slide->layer->picture.value = kBlackPicture;
  slide->effectDescriptions.push_back(std::move(effect));
  document.show->slides.push_back(std::move(slide));
  return SaveDocument(document);
}

}  // namespace saverloom
