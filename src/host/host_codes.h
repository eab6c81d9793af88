// Result codes the host produces and the error texts they map to.
#pragma once

#include <cstdint>
#include <string>

namespace saverloom::host {

using HResult = uint32_t;

constexpr HResult kOk = 0;
constexpr HResult kNothingDrawn = 1;                 // S_FALSE from DrawUnit: the picture is unchanged
constexpr HResult kFail = 0x80004005;                 // E_FAIL
constexpr HResult kOutOfMemory = 0x8007000E;          // E_OUTOFMEMORY
constexpr HResult kNoDirect3D = 0x82000001;
constexpr HResult kNoCompatibleDevices = 0x82000003;
constexpr HResult kNoHardwareDevice = 0x82000005;
constexpr HResult kNoHardwareFeatures = 0x82000006;
constexpr HResult kCouldNotInitialize = 0x82000007;
constexpr HResult kNoFeaturesAtDesktopMode = 0x82000009;
constexpr HResult kMediaNotLoaded = 0x8200000B;
constexpr HResult kResetFailed = 0x8200000C;
constexpr HResult kUnitResourcesFailed = 0x8200000D;
constexpr HResult kCreateDeviceFailed = 0x8200000E;
constexpr HResult kNoPreview = 0x8200000F;
constexpr HResult kOutOfVideoMemory = 0x8876017C;
constexpr HResult kDeviceLost = 0x88760868;
constexpr HResult kDeviceNotReset = 0x88760869;

inline bool Failed(HResult r) { return (r & 0x80000000u) != 0; }

// GetErrorText: the message for a code; false when it is the general message 2100.
bool GetErrorText(HResult code, std::string* text);

}  // namespace saverloom::host
