#include "screen_input/frame_answer.h"

#include <charconv>
#include <limits>

#include "screen_input/texts.h"

namespace nuvok {
namespace {

std::optional<uint64_t> parse_after_value(std::string_view v) {
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = uint64_t(c - '0');
    if (n > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

std::string unsigned_text(uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

using Header = std::pair<std::string, std::string>;

}  // namespace

uint64_t after_from_query(std::optional<std::string_view> query) {
  if (!query) return 0;
  std::string_view rest = *query;
  for (;;) {
    const std::size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    if (pair.substr(0, 6) == "after=") {
      if (auto n = parse_after_value(pair.substr(6))) return *n;
    }
    if (amp == std::string_view::npos) return 0;
    rest.remove_prefix(amp + 1);
  }
}

std::string fixed_one_digit(float value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::fixed, 1);
  if (r.ec != std::errc()) return "0.0";
  return std::string(buf, r.ptr);
}

FrameAnswer answer_frame_request(FrameStore& store, uint64_t after, std::string_view allow_origin,
                                 std::chrono::milliseconds max_wait) {
  const std::string origin(allow_origin);
  std::unique_lock lock(store.mu);
  if (store.poisoned) {
    const auto& t = screen_texts::kFrameLockPoisoned;
    return FrameAnswer{500, {{"Content-Type", "text/plain"}}, std::vector<uint8_t>(t.begin(), t.end())};
  }
  const auto deadline = std::chrono::steady_clock::now() + max_wait;
  while (store.active && store.sequence <= after && !store.error) {
    if (store.cv.wait_until(lock, deadline) == std::cv_status::timeout) break;
    if (store.poisoned) break;
  }
  if (store.error) {
    const std::string& e = *store.error;
    return FrameAnswer{500,
                       {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", origin}},
                       std::vector<uint8_t>(e.begin(), e.end())};
  }
  if (store.sequence <= after) {
    return FrameAnswer{store.active ? uint16_t(204) : uint16_t(503),
                       {{"Cache-Control", std::string(screen_texts::kNoCache)}, {"Access-Control-Allow-Origin", origin}},
                       {}};
  }
  std::vector<uint8_t> jpeg = store.jpeg;
  std::string sequence = unsigned_text(store.sequence);
  std::string width = unsigned_text(store.width);
  std::string height = unsigned_text(store.height);
  std::string fps = fixed_one_digit(store.source_fps);
  std::string process = fixed_one_digit(store.process_ms);
  lock.unlock();

  FrameAnswer a;
  a.status = 200;
  a.headers = {
      {"Content-Type", "image/jpeg"},
      {"Cache-Control", std::string(screen_texts::kNoCache)},
      {"Access-Control-Allow-Origin", origin},
      {"Access-Control-Expose-Headers", std::string(screen_texts::kExposedHeaders)},
      {"X-Frame-Sequence", std::move(sequence)},
      {"X-Frame-Width", std::move(width)},
      {"X-Frame-Height", std::move(height)},
      {"X-Frame-Source-Fps", std::move(fps)},
      {"X-Frame-Process-Ms", std::move(process)},
      {"X-Capture-Backend", std::string(screen_texts::kCaptureBackend)},
  };
  a.body = std::move(jpeg);
  return a;
}

}  // namespace nuvok
