// Fixed texts of screen capture and input injection that callers depend on.
#pragma once

#include <string_view>

namespace nuvok::screen_texts {

inline constexpr std::string_view kEmptyFrame = "native capture returned an empty frame";
inline constexpr std::string_view kNoMonitorCapture = "no monitor found";
inline constexpr std::string_view kNoMonitorInput = "No monitor found";
inline constexpr std::string_view kFrameLockPoisoned = "screen frame lock poisoned";
inline constexpr std::string_view kRecorderLockPoisoned = "screen recorder lock poisoned";
inline constexpr std::string_view kInputLockPoisoned = "input inject lock poisoned";

// Frame endpoint.
inline constexpr std::string_view kCaptureBackend = "wgc-continuous";
inline constexpr std::string_view kNoCache = "no-cache, no-store, must-revalidate";
inline constexpr std::string_view kExposedHeaders =
    "X-Frame-Sequence, X-Frame-Width, X-Frame-Height, X-Frame-Source-Fps, X-Frame-Process-Ms, X-Capture-Backend";

// Thread names (Linux allows 15 bytes).
inline constexpr const char* kEncoderThreadName = "nuvok-screen-en";
inline constexpr const char* kRecorderThreadName = "nuvok-recorder";
inline constexpr const char* kResizeThreadName = "nuvok-resize";
inline constexpr const char* kHotkeyThreadName = "nuvok-hotkey";
inline constexpr const char* kFrameServerThreadName = "nuvok-frames";

}  // namespace nuvok::screen_texts
