// Controllers: the observers that call back into a scene class when one of its
// parameters changes, and the set that owns them.
#pragma once

#include <memory>
#include <vector>

#include "params/media_param.h"

namespace saverloom {

template <class P>
class MediaControlT : public MediaControl {
 public:
  void OnValueChanged(MediaControl*) override {}
  P* parameter() const { return static_cast<P*>(param()); }
};

// Calls owner->callback(current value) on every change.
template <class T, class Owner>
class DS_FunLightCtrl final : public MediaControlT<MediaParamTB<T>> {
 public:
  using Callback = void (Owner::*)(T);
  DS_FunLightCtrl(Callback callback, Owner* owner) : callback_(callback), owner_(owner) {}
  void OnValueChanged(MediaControl*) override {
    if (auto* p = this->parameter()) (owner_->*callback_)(p->Get());
  }

 private:
  Callback callback_;
  Owner* owner_;
};

// Calls owner->callback() on every change; the callee reads what it needs.
template <class Owner>
class DS_FunLightCtrl2 final : public MediaControl {
 public:
  using Callback = void (Owner::*)();
  DS_FunLightCtrl2(Callback callback, Owner* owner) : callback_(callback), owner_(owner) {}
  void OnValueChanged(MediaControl*) override { (owner_->*callback_)(); }

 private:
  Callback callback_;
  Owner* owner_;
};

// Owns the controllers a class attached to its own parameters. A copied set is
// empty: the copy's owner attaches its own in its copy constructor.
class ControlSet {
 public:
  ControlSet() = default;
  ControlSet(const ControlSet&) {}
  ControlSet& operator=(const ControlSet&) { return *this; }
  void Add(std::unique_ptr<MediaControl> control) { controls_.push_back(std::move(control)); }
  void Clear() { controls_.clear(); }
  size_t size() const { return controls_.size(); }

 private:
  std::vector<std::unique_ptr<MediaControl>> controls_;
};

// Attaches a value callback and calls it once right away with the current value.
template <class T, class Owner>
void AttachValueCallback(ControlSet& set, Owner* owner, void (Owner::*callback)(T),
                         MediaParamTB<T>& param) {
  auto control = std::make_unique<DS_FunLightCtrl<T, Owner>>(callback, owner);
  param.AttachControl(control.get());
  control->OnValueChanged(nullptr);
  set.Add(std::move(control));
}

// Attaches a no-argument callback; the first call comes with the first change.
template <class Owner>
void AttachCallback(ControlSet& set, Owner* owner, void (Owner::*callback)(), MediaParam& param) {
  auto control = std::make_unique<DS_FunLightCtrl2<Owner>>(callback, owner);
  param.AttachControl(control.get());
  set.Add(std::move(control));
}

}  // namespace saverloom
