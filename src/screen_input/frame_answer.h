// Answers one request for the newest stream frame from the frame store.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screen_input/screen_stream_state.h"

namespace nuvok {

struct FrameAnswer {
  uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::vector<uint8_t> body;
};

inline constexpr std::chrono::milliseconds kFrameWait{750};

// The first "after=" pair of the query with a valid unsigned number, else 0.
uint64_t after_from_query(std::optional<std::string_view> query);

// One decimal digit after the point, nearest to the float's exact value, ties to even.
std::string fixed_one_digit(float value);

// Waits up to `max_wait` while the stream runs without anything newer than
// `after`, then answers. `allow_origin` is the origin allowed to read answers.
FrameAnswer answer_frame_request(FrameStore& store, uint64_t after, std::string_view allow_origin,
                                 std::chrono::milliseconds max_wait = kFrameWait);

}  // namespace nuvok
