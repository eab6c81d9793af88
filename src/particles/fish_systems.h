// Fish, birds and ghosts: sprites that roam the view, turning at its edges.
#pragma once

#include "particles/particle_bases.h"
#include "particles/sprite_runtime.h"

namespace saverloom {

class DS_FishConstructor : public DS_ParticleSystemCtrl {
  SL_DOCUMENT_CLASS("DS_FishConstructor", 1);
  SL_CLONEABLE(DS_FishConstructor)

  void InitParticle(SpriteParticle& p, const SpriteRun& run) const override;
  void UpdateParticle(SpriteParticle& p, const SpriteRun& run) const override;
  // A DS_FishObj around a clone (birds and ghosts keep the plain sprite array).
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;

  float maxSpeedX = 80.0f;
  float maxSpeedY = 50.0f;
};

// Fish drawn as swimming bodies under the water: each sprite cut into strips along its length
// whose tail end beats from side to side (the beat quickening with the fish's speed), the
// smaller fish deeper, so fainter and more tinted by the tint's water colour. A shoal of more
// than kMaxSprites / kStrips fish is drawn as plain sprites.
class DS_FishObj : public DS_SpriteArrayObj {
 public:
  using DS_SpriteArrayObj::DS_SpriteArrayObj;
  void AdvanceTime(float localTime) override;
  // Strips along each fish's body.
  static constexpr uint32_t kStrips = 8;
  const ExtraQuads& bodies() const { return bodies_; }

 protected:
  bool DrawShaped(DS_2D_Light& layer) override;

 private:
  // Writes the strips of the first DrawCount() fish from their quads.
  void Bend();
  std::vector<float> beat_;  // each fish's tail-beat phase
  ExtraQuads bodies_;
};

class DS_BirdConstructor : public DS_FishConstructor {
  SL_DOCUMENT_CLASS("DS_BirdConstructor", 1);
  SL_CLONEABLE(DS_BirdConstructor)

  void UpdateParticle(SpriteParticle& p, const SpriteRun& run) const override;
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override { return DS_BaseSpriteProp::CreateInstance(unit); }
};

class DS_GhostConstructor : public DS_FishConstructor {
  SL_DOCUMENT_CLASS("DS_GhostConstructor", 2);
  SL_CLONEABLE(DS_GhostConstructor)

  void InitParticle(SpriteParticle& p, const SpriteRun& run) const override;
  void UpdateParticle(SpriteParticle& p, const SpriteRun& run) const override;
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override { return DS_BaseSpriteProp::CreateInstance(unit); }
};

}  // namespace saverloom
