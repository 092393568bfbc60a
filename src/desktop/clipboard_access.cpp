#include "desktop/clipboard_access.h"

#include <thread>

#include "desktop/texts.h"
#include "desktop/utf8_text.h"

namespace nuvok {
namespace t = desktop_texts;
using Kind = ClipboardError::Kind;

std::string clipboard_error_text(const ClipboardError& error) {
  switch (error.kind) {
    case Kind::FormatNotAvailable: return std::string(t::kFormatNotAvailable);
    case Kind::HeldByOtherParty: return std::string(t::kHeldByOtherParty);
    case Kind::ConversionFailed: return std::string(t::kConversionFailed);
    case Kind::OtherFailure: break;
  }
  return std::string(t::kOtherFailurePrefix) + error.detail;
}

void sleep_for_real(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

OpenedClipboard clipboard_open(ClipboardBackend& backend, const SleepFor& sleep) {
  constexpr int kAttempts = 6;
  for (int attempt = 1;; ++attempt) {
    if (backend.open()) return OpenedClipboard(&backend, std::nullopt);
    if (attempt == kAttempts) return OpenedClipboard(&backend, ClipboardError{Kind::HeldByOtherParty, {}});
    sleep(std::chrono::milliseconds(5));
  }
}

OpenedClipboard clipboard_open_for_write(ClipboardBackend& backend, const SleepFor& sleep) {
  return clipboard_open(backend, sleep);
}

std::optional<ClipboardError> clipboard_set_text(OpenedClipboard opened, std::string text) {
  if (opened.error()) return opened.error();
  switch (opened.backend()->set_text(text)) {
    case ClipboardBackend::Outcome::Done: return std::nullopt;
    case ClipboardBackend::Outcome::Busy: return ClipboardError{Kind::HeldByOtherParty, {}};
    case ClipboardBackend::Outcome::Failed: break;
  }
  return ClipboardError{Kind::OtherFailure, std::string(t::kCouldNotPlace)};
}

std::variant<std::string, ClipboardError> clipboard_get_text(OpenedClipboard opened) {
  if (opened.error()) return *opened.error();
  std::optional<std::string> text;
  switch (opened.backend()->get_text(text)) {
    case ClipboardBackend::Outcome::Done: break;
    case ClipboardBackend::Outcome::Busy: return ClipboardError{Kind::HeldByOtherParty, {}};
    case ClipboardBackend::Outcome::Failed: return ClipboardError{Kind::FormatNotAvailable, {}};
  }
  if (!text) return ClipboardError{Kind::FormatNotAvailable, {}};
  // The system's text ends at its first NUL.
  if (auto nul = text->find('\0'); nul != std::string::npos) text->resize(nul);
  if (!is_valid_utf8(*text)) return ClipboardError{Kind::ConversionFailed, {}};
  return std::move(*text);
}

std::variant<std::string, ClipboardError> clipboard_read_text(ClipboardBackend& backend, const SleepFor& sleep) {
  return clipboard_get_text(clipboard_open(backend, sleep));
}

}  // namespace nuvok
