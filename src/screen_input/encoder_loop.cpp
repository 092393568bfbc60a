#include "screen_input/encoder_loop.h"

#include "screen_input/lock_poison.h"

namespace nuvok {
namespace {

// Runs `write` under the store's lock when the generation is still current.
// Returns false when the generation changed (the thread must leave).
template <class F>
bool write_if_current(EncoderThreadInput& in, F&& write) {
  FrameStore& s = *in.store;
  std::lock_guard lock(s.mu);
  if (in.generation->load() != in.own_generation) return false;
  if (s.poisoned) return true;  // drop the result, keep going
  PoisonOnUnwind guard(s.poisoned);
  write(s);
  s.cv.notify_all();
  return true;
}

}  // namespace

void screen_encoder_loop(EncoderThreadInput in, const MonotonicClock& clock, const FrameEncodeFn& encode) {
  FrameEncoder encoder(kStreamJpegQuality, clock);
  MonoTime last_encode_start = clock.now() - kEncodeSpacing;
  for (;;) {
    if (in.generation->load() != in.own_generation) break;
    CapturedFrame frame;
    const ReceiveOutcome got = in.frames->receive(frame, kReceiveTimeout);
    if (got == ReceiveOutcome::Timeout) continue;
    if (got == ReceiveOutcome::Closed) {
      // The recorder's end is gone: when no stop or restart caused it, readers
      // must stop waiting for frames that will not come.
      FrameStore& s = *in.store;
      std::lock_guard lock(s.mu);
      if (in.generation->load() == in.own_generation && !s.poisoned) {
        s.active = false;
        s.cv.notify_all();
      }
      return;
    }
    const MonoTime now = clock.now();
    if (now - last_encode_start < kEncodeSpacing) continue;  // too early: dropped
    last_encode_start = now;
    Result<EncodedFrame> encoded = encode(encoder, std::move(frame));
    bool current;
    if (!encoded) {
      std::string text = encoded.error();
      current = write_if_current(in, [&](FrameStore& s) { s.error = std::move(text); });
    } else {
      EncodedFrame& f = encoded.value();
      current = write_if_current(in, [&](FrameStore& s) {
        s.sequence += 1;
        s.jpeg = std::move(f.jpeg);
        s.width = f.width;
        s.height = f.height;
        s.source_fps = f.source_fps;
        s.process_ms = f.process_ms;
        s.active = true;
        s.error.reset();
      });
    }
    if (!current) return;
  }
}

}  // namespace nuvok
