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

// A field with a range (see Archive::Ranged).
template <class T>
void Direct(Archive& archive, const char* name, MediaParamTB<T>& param, const FieldRange& range) {
  archive.Value(name, param.Ref());
  archive.Ranged(name, static_cast<double>(param.Get()), range);
}

namespace detail {
// Read and set, with the field's range when it has one.
template <class P>
void ReadSet(Archive& archive, const char* name, P& param, const FieldRange* range) {
  auto value = param.Get();
  archive.Value(name, value);
  if (archive.Loading()) {
    if (range) archive.Ranged(name, static_cast<double>(value), *range);
    if (!(value == param.Get())) param.SetValue(value);
  }
  ShowMapped(archive, name, param);
}
}  // namespace detail

template <class P>
void ReadSet(Archive& archive, const char* name, P& param) {
  detail::ReadSet(archive, name, param, nullptr);
}

template <class P>
void ReadSet(Archive& archive, const char* name, P& param, const FieldRange& range) {
  detail::ReadSet(archive, name, param, &range);
}

}  // namespace saverloom
