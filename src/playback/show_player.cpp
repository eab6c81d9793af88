/*
 * Plays a slide show on one display unit. Construction binds the slides' layers to the unit and
 * makes their effects and sounds; AdvanceTime then picks the current slide from the show time and
 * sets the fade, and Render draws both and records what it drew for MayChangeScreen to compare.
 * With a picture feed a single slide is started over and over, each start putting the next picture
 * on its layer. AdvanceTime has to run before Render, which draws nothing without a current slide,
 * and current_ points into slides_, so that vector must keep its elements in place while the show
 * runs.
 */
#include "playback/show_player.h"

#include <algorithm>

#include "document/file_kind.h"
#include "document/wide_string.h"
#include "media/resource_table.h"
#include "platform/gfx/texture_codecs.h"

namespace saverloom {

namespace {

// Why the layer's picture gave no texture, from the bytes the scene carries for it.
std::string UnreadablePicture(size_t index, const DS_2D_Light& layer) {
  const FileLinkValue& link = layer.picture.value;
  // Stays the reason when there is no table, no record for the link or an empty first record; only
  // the first record is looked at.
  std::string what = "no bytes in the scene";
  if (DS_DocResManager* table = layer.resources()) {
    const auto found = table->fileStore.find(link);
    if (found != table->fileStore.end() && !found->second.empty() && !found->second.front().data.empty()) {
      const std::string kind = DescribeFileKind(found->second.front().data);
      what = kind.empty() ? "bytes of no known kind" : kind;
    }
  }
  return "slide " + std::to_string(index + 1) + ": picture \"" + ToUtf8(link.path) + "\" cannot be read (" + what +
         "); the slide is skipped";
}

}  // namespace

ShowPlayer::ShowPlayer(DS_SlideShow_Light& show, UnitContext& unit) : unit_(unit) {
  slides_.reserve(show.slides.size());
  for (size_t index = 0; index < show.slides.size(); ++index) {
    auto& slide = show.slides[index];
    DS_2D_Light& layer = *slide->layer;
    layer.BeginRun(unit);
    layer.AcquireResources();
    // A slide whose picture does not decode would show only the layer's clear colour.
    const DS_DocResManager* table = layer.resources();
    // A missing texture counts as a failure only when there is a device to make it on and a link
    // to make it from, so a slide without a picture is kept. Slides left out here make slides_
    // shorter than the show's own list, which the reported number follows.
    if (table && table->device() && layer.picture.value != FileLinkValue{} && !layer.pictureTexture()) {
      skipped_.push_back(UnreadablePicture(index, layer));
      continue;
    }
    SlidePlayer& player = slides_.emplace_back();
    player.slide = slide.get();
    layer.SetTargetSize(1, 1);  // the first slide start gives the real size
    // The effects share the slide's work budget, each made with its part of it.
    const auto& effects = slide->effectDescriptions;
    // Effects past the limit get no runtime and take no share of the work.
    const size_t played = LimitCount(slide->Tag(), "effect count", static_cast<uint32_t>(effects.size()),
                                     kMostSlideEffects);
    std::vector<double> asked(played);
    for (size_t i = 0; i < played; ++i) asked[i] = effects[i]->Work();
    const std::vector<double> parts = ShareWork(asked, kSlideWork);
    for (size_t i = 0; i < played; ++i) {
      unit.workPart = parts[i];
      // A description that gives no instance leaves no gap, so positions in player.effects may
      // differ from those in the descriptions.
      if (auto instance = effects[i]->CreateInstance(unit)) player.effects.push_back(std::move(instance));
    }
    // Back to the whole, so that the sounds made next do not run under the last effect's part.
    unit.workPart = 1.0;
    for (const auto& description : slide->soundDescriptions) {
      if (auto instance = description->CreateInstance(unit)) player.sounds.push_back(std::move(instance));
    }
  }
}

ShowPlayer::ShowPlayer(DS_SlideShow_Light& show, UnitContext& unit, PictureFeed& feed) : ShowPlayer(show, unit) {
  feed_ = &feed;
  slides_.resize(std::min<size_t>(slides_.size(), 1));
  // TakeFedPicture works on the front slide, so the empty case has to be tested first.
  if (slides_.empty() || !TakeFedPicture()) {
    slides_.clear();
    skipped_.insert(skipped_.end(), feed.skipped().begin(), feed.skipped().end());
    skipped_.push_back("none of the pictures in \"" + feed.folder().root + "\" can be read");
    return;
  }
  // Without this the first StartSlide would take a second picture and the one just taken would
  // never show.
  fedFirst_ = true;
  skipped_.insert(skipped_.end(), feed.skipped().begin(), feed.skipped().end());
}

bool ShowPlayer::TakeFedPicture() {
  PictureFeed::Picture next;
  if (!feed_->Next(&next)) return false;
  DS_2D_Light& layer = *slides_.front().slide->layer;
  ImageEntry entry;
  entry.width = next.picture.width;
  entry.height = next.picture.height;
  // Height over width: 1600 by 900 gives 0.5625, and a width of zero gives 0 instead of a division
  // by zero.
  entry.ratio = entry.width ? static_cast<float>(entry.height) / static_cast<float>(entry.width) : 0.0f;
  if (unit_.device) {
    if (auto texture = gfx::CreateTextureFromPicture(*unit_.device, std::move(next.picture))) {
      entry.textures.push_back(std::move(texture));
    }
  }
  const FileLinkValue previous = layer.picture.value;
  // The raised key makes a new link even when the same path comes round again, so erasing the
  // previous link below does not remove the new entry.
  const FileLinkValue link{FromUtf8(next.path), ++fedKey_};
  if (DS_DocResManager* table = unit_.resources) {
    // The new entry is in the table before the layer is told of the change, and the old one goes
    // only afterwards, so the layer's link has its entry throughout.
    table->imageMap[link] = std::move(entry);
    layer.picture.value = link;
    layer.OnPictureChanged();
    table->imageMap.erase(previous);
    table->fileStore.erase(previous);
  }
  return true;
}

void ShowPlayer::SetPicturePosition(int mode) {
  for (SlidePlayer& slide : slides_) slide.slide->layer->SetPlacement(mode);
}

void ShowPlayer::SetSoundsActive(SlidePlayer& slide, bool on) {
  for (auto& sound : slide.sounds) sound->SetActive(on);
}

void ShowPlayer::StartSlide() {
  if (feed_ && !fedFirst_) TakeFedPicture();  // a picture that fails keeps the last one
  fedFirst_ = false;
  DS_2D_Light& layer = *current_->slide->layer;
  const RenderContext& context = unit_.render;
  // Without a back buffer the layer keeps its size, at first the 1 by 1 from construction.
  if (context.backBufferWidth > 0) {
    layer.SetTargetSize(static_cast<int>(context.backBufferWidth), static_cast<int>(context.backBufferHeight));
  }
  layer.run().camera.Reset();
  for (auto& effect : current_->effects) effect->Reset();  // every time line from zero
  layer.PrepareDevice();
  SetSoundsActive(*current_, true);
}

void ShowPlayer::AdvanceTime(float t) {
  if (slides_.empty()) return;
  if (!current_ || !overlay_) {
    current_ = &slides_.front();
    // Setting the start back by the fade-in makes the slide begin fully shown: with t = 5 and a
    // fade-in of 2 the start is 3, so the elapsed time is already 2. With 10 shown and a fade-out
    // of 2 the slide ends once t passes 17.
    slideStartTime_ = t - static_cast<float>(current_->slide->fadeInSeconds.Get());  // no fade-in at first
    StartSlide();
    overlay_ = std::make_unique<FadeOverlay>();
    const float w = unit_.render.backBufferWidth, h = unit_.render.backBufferHeight;
    overlay_->geometry = {QuadVertex{0, h, 1, 0, 1}, QuadVertex{0, 0, 1, 0, 0}, QuadVertex{w, h, 1, 1, 1},
                          QuadVertex{w, 0, 1, 1, 0}};
  } else if (slides_.size() >= 2 || feed_) {
    // Reached only with two or more slides or a feed; a lone slide is never started again and its
    // overlay stays as it was made.
    if (t - slideStartTime_ > current_->slide->TotalSeconds()) {
      SetSoundsActive(*current_, false);
      // The remainder serves the feed's single slide, where the index begins at 1 and 1 % 1 gives
      // slide 0. With three slides the order is 0, 1, 2, 0.
      current_ = &slides_[nextSlideIndex_ % slides_.size()];
      // The new slide counts from this frame, so the time by which the last one overran is not
      // carried over.
      slideStartTime_ = t;
      nextSlideIndex_ = nextSlideIndex_ + 1 >= slides_.size() ? 0 : nextSlideIndex_ + 1;
      StartSlide();
    }
    const DS_SlideContainer& slide = *current_->slide;
    const float e = t - slideStartTime_;
    const auto fadeIn = static_cast<float>(slide.fadeInSeconds.Get());
    const auto show = static_cast<float>(slide.showSeconds.Get());
    const auto fadeOut = static_cast<float>(slide.fadeOutSeconds.Get());
    float m = 0.0f;
    // Darkness runs from 1 to 0 over the fade-in and back to 1 over the fade-out. With 2, 10 and 2
    // seconds, 0.5 s in gives 0.75 and 13 s in gives 0.5.
    if (e < fadeIn) m = (fadeIn - e) / fadeIn;
    else if (e > fadeIn + show && fadeOut > 0.0f) m = (e - fadeIn - show) / fadeOut;
    overlay_->SetDarkness(m);
  }
  DS_2D_Light& layer = *current_->slide->layer;
  layer.AdvanceCamera(t);
  for (auto* list : {&current_->effects, &current_->sounds}) {
    for (auto& effect : *list) effect->AdvanceTime(effect->AdvanceTimeLine(t));
  }
}

void ShowPlayer::DrawSlide(SlidePlayer& slide, int a) {
  DS_2D_Light& layer = *slide.slide->layer;
  layer.SetEffectsFollow(!slide.effects.empty());
  // Counts the scene copies still to be given out. NeedsSceneCopy has to answer the same here and
  // in the drawing loop, or the count no longer matches the copies taken.
  int copies = layer.NeedsOwnSceneCopy() ? 1 : 0;
  for (auto& effect : slide.effects) copies += effect->NeedsSceneCopy() ? 1 : 0;
  if (copies > 0) layer.BeginSceneCopy();
  layer.DrawPicture(a != 0);
  // The effects from the last to the first; each that asks gets a copy of everything drawn
  // so far as its scene texture.
  layer.SetSceneTexture(layer.pictureTexture());
  for (auto it = slide.effects.rbegin(); it != slide.effects.rend(); ++it) {
    DS_ABObj& effect = **it;
    if (effect.NeedsSceneCopy()) {
      // While another copy is still wanted after this one, the next target is used; the last one
      // ends the copying. Two asking effects count 2, then 1. If the layer needs a copy of its
      // own, the count stays at 2 or more at this point and the loop does not end the copying.
      layer.SetSceneTexture(copies >= 2 ? layer.NextSceneTarget() : layer.EndSceneCopy(false));
      --copies;
    }
    // An inactive effect has still taken its copy above, because the count included it.
    if (effect.active()) effect.Render(layer);
    // Puts the plain picture back, so an effect that asks for no copy does not see its
    // neighbour's.
    layer.SetSceneTexture(layer.pictureTexture());
  }
  layer.DrawBorders(a != 0);
}

void ShowPlayer::Render(int a) {
  if (!current_) return;
  DrawSlide(*current_, a);
  if (overlay_) current_->slide->layer->DrawFadeQuad(overlay_.get());
  renderedSlide_ = current_;
  if (overlay_) renderedFade_ = overlay_->colors;
  renderedStill_ = !SlideMayChange();
}

// Needs a current slide; both callers test for one first.
bool ShowPlayer::SlideMayChange() const {
  if (current_->slide->layer->MayChangeScreen()) return true;
  return std::any_of(current_->effects.begin(), current_->effects.end(),
                     [](const std::unique_ptr<DS_ABObj>& effect) { return effect->MayChangeScreen(); });
}

bool ShowPlayer::MayChangeScreen() const {
  if (!current_ || !overlay_ || current_ != renderedSlide_ || overlay_->colors != renderedFade_) return true;
  // What moved in the last frame drawn may have stopped elsewhere: one more frame shows where.
  return !renderedStill_ || SlideMayChange();
}

void ShowPlayer::ReleaseDeviceObjects() {
  for (SlidePlayer& slide : slides_) {
    slide.slide->layer->ReleaseTargets();
    for (auto& effect : slide.effects) effect->ReleaseDeviceObjects();
  }
}

// Prepares only the current slide's layer, before its effects, which are handed that layer.
// Another slide's layer is prepared when StartSlide reaches it.
void ShowPlayer::RestoreDeviceObjects() {
  if (!current_) return;
  DS_2D_Light& layer = *current_->slide->layer;
  layer.PrepareDevice();
  for (auto& effect : current_->effects) effect->RestoreDeviceObjects(layer);
}

}  // namespace saverloom
