// The body of a stream's encoder thread: receives captured frames, encodes at
// most one every 30 ms and publishes the newest into the frame store while its
// generation is current.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "screen_input/captured_frame.h"
#include "screen_input/clock.h"
#include "screen_input/frame_channel.h"
#include "screen_input/frame_encoder.h"
#include "screen_input/screen_stream_state.h"

namespace nuvok {

inline constexpr std::chrono::milliseconds kEncodeSpacing{30};
inline constexpr std::chrono::milliseconds kReceiveTimeout{250};

struct EncoderThreadInput {
  std::unique_ptr<FrameReceiver> frames;
  std::shared_ptr<FrameStore> store;
  std::shared_ptr<std::atomic<uint64_t>> generation;
  uint64_t own_generation = 0;
};

using FrameEncodeFn = std::function<Result<EncodedFrame>(FrameEncoder&, CapturedFrame)>;

void screen_encoder_loop(EncoderThreadInput input, const MonotonicClock& clock = SteadyClock::instance(),
                         const FrameEncodeFn& encode = encode_frame);

}  // namespace nuvok
