// Fixed texts of the desktop integration.
#pragma once

#include <string_view>

namespace nuvok::desktop_texts {

// Send requests (each line is written with a line feed).
inline constexpr std::string_view kSendPrefix = "[nuvok] --send: ";
inline constexpr std::string_view kUnknownFolder = "unknown folder id ";
inline constexpr std::string_view kCanonicalizeFailed = "canonicalize failed: ";
inline constexpr std::string_view kSourceMissing = "source does not exist: ";
inline constexpr std::string_view kCopyOf = "copy of ";
inline constexpr std::string_view kFailed = " failed: ";
inline constexpr std::string_view kTargetInsideSource = "the target folder lies inside this folder";
inline constexpr std::string_view kNoFreeName = "no free name in the target folder";
inline constexpr std::string_view kDropEvent = "context-menu-drop";

// Device key.
inline constexpr std::string_view kUnknownPath = "unknown path";
inline constexpr std::string_view kEmptySeed = "empty seed key";

// Clipboard.
inline constexpr std::string_view kFormatNotAvailable =
    "The clipboard contents were not available in the requested format or the clipboard is empty.";
inline constexpr std::string_view kHeldByOtherParty =
    "The native clipboard is not accessible due to being held by another party.";
inline constexpr std::string_view kConversionFailed =
    "The image or the text that was about the be transferred to/from the clipboard could not be converted to the "
    "appropriate format.";
inline constexpr std::string_view kOtherFailurePrefix = "Unknown error while interacting with the clipboard: ";
inline constexpr std::string_view kCouldNotPlace = "Could not place the specified text to the clipboard";

// Update.
inline constexpr std::string_view kProgressEvent = "update://progress";
inline constexpr std::string_view kNoDigest = "the update carries no SHA-256 digest, so it cannot be checked";
inline constexpr std::string_view kPlainHttp = "refusing to download an update over plain HTTP: ";
inline constexpr std::string_view kUpdateRunning = "an update is already being downloaded";
inline constexpr std::string_view kDefaultInstallerName = "nuvok-setup.bin";
inline constexpr std::string_view kNotAPackage = "the update is not a Debian package (.deb): ";
inline constexpr std::string_view kInstallRefused = "the installation was not allowed";
inline constexpr std::string_view kInstallFailed = "the package could not be installed: ";
inline constexpr std::string_view kAptExited = "apt-get exited with code ";
inline constexpr std::string_view kHandedOver = "handed-over";

// Run at start-up.
inline constexpr std::string_view kAutostartFile = "app.nuvok.desktop.desktop";

}  // namespace nuvok::desktop_texts
