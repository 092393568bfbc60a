// Plain-text clipboard access: open with a short retry, one write or one read,
// close. Every failure is one of four kinds with fixed texts.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace nuvok {

struct ClipboardError {
  enum class Kind { FormatNotAvailable, HeldByOtherParty, ConversionFailed, OtherFailure };
  Kind kind;
  std::string detail;  // OtherFailure only
};
std::string clipboard_error_text(const ClipboardError& error);

// The system clipboard as the access layer needs it.
class ClipboardBackend {
 public:
  enum class Outcome { Done, Busy, Failed };
  virtual ~ClipboardBackend() = default;
  // Takes the clipboard for one operation; false while another party holds it.
  virtual bool open() = 0;
  virtual void close() = 0;
  // Replaces every format on the clipboard with this text alone.
  virtual Outcome set_text(const std::string& utf8) = 0;
  // The clipboard's text as UTF-8 bytes; nullopt with Done: no text on it.
  virtual Outcome get_text(std::optional<std::string>& out) = 0;
};

using SleepFor = std::function<void(std::chrono::milliseconds)>;
void sleep_for_real(std::chrono::milliseconds d);

// The clipboard opened for one operation, or the error of the failed opening.
class OpenedClipboard {
 public:
  OpenedClipboard(ClipboardBackend* backend, std::optional<ClipboardError> error)
      : backend_(backend), error_(std::move(error)) {}
  OpenedClipboard(OpenedClipboard&& o) noexcept : backend_(o.backend_), error_(std::move(o.error_)) {
    o.backend_ = nullptr;
  }
  OpenedClipboard& operator=(OpenedClipboard&&) = delete;
  ~OpenedClipboard() {
    if (backend_ && !error_) backend_->close();
  }
  ClipboardBackend* backend() const { return backend_; }
  const std::optional<ClipboardError>& error() const { return error_; }

 private:
  ClipboardBackend* backend_;
  std::optional<ClipboardError> error_;
};

// Up to six attempts, 5 ms apart.
OpenedClipboard clipboard_open(ClipboardBackend& backend, const SleepFor& sleep);
OpenedClipboard clipboard_open_for_write(ClipboardBackend& backend, const SleepFor& sleep);
// Both use the opened clipboard up and close it on every path.
std::optional<ClipboardError> clipboard_set_text(OpenedClipboard opened, std::string text);
std::variant<std::string, ClipboardError> clipboard_get_text(OpenedClipboard opened);
std::variant<std::string, ClipboardError> clipboard_read_text(ClipboardBackend& backend, const SleepFor& sleep);

}  // namespace nuvok
