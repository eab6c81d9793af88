// How class visits store their parameters: read directly (no notification) or
// read and set (store and notify when the value differs, so mapped values and
// callbacks follow).
#pragma once

#include <type_traits>

#include "document/archive.h"
#include "params/media_param.h"

namespace saverloom {

namespace detail {
template <class P>
void ShowMapped(Archive& archive, const char* name, P& param) {
  if constexpr (std::is_base_of_v<TimeParam, P>) {
    archive.Mapped(name, "Seconds", param.Mapped());
  } else if constexpr (std::is_base_of_v<UINTSclaleTo<unsigned char>, P>) {
    archive.Mapped(name, "Byte", param.Mapped());
  } else if constexpr (std::is_base_of_v<UINTSclaleTo<float>, P>) {
    archive.Mapped(name, "Value", param.Mapped());
  }
}
}  // namespace detail

template <class T>
void Direct(Archive& archive, const char* name, MediaParamTB<T>& param) {
  archive.Value(name, param.Ref());
}

inline void Direct(Archive& archive, const char* name, MediaColor& color) { archive.Colour(name, color.Ref()); }

inline void Direct(Archive& archive, const char* name, MediaParamTB<Vector3>& param) {
  archive.BeginRecord(name);
  archive.Value("x", param.Ref().x);
  archive.Value("y", param.Ref().y);
  archive.Value("z", param.Ref().z);
  archive.EndRecord();
}

// Four corners, twelve floats.
inline void Direct(Archive& archive, const char* name, MediaQuad& quad) {
  archive.BeginRecord(name);
  static constexpr const char* kCorners[4] = {"corner1", "corner2", "corner3", "corner4"};
  for (int i = 0; i < 4; ++i) Direct(archive, kCorners[i], quad.corners[i]);
  archive.EndRecord();
}

template <class P>
void ReadSet(Archive& archive, const char* name, P& param) {
  if (archive.Loading()) {
    auto value = param.Get();
    archive.Value(name, value);
    if (!(value == param.Get())) param.SetValue(value);
  } else {
    auto value = param.Get();
    archive.Value(name, value);
  }
  detail::ShowMapped(archive, name, param);
}

}  // namespace saverloom
