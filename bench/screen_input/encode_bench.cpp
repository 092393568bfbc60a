// Scale + encode time per frame from common monitor sizes, next to the bare
// JPEG encode of the already scaled frame, and PNG screenshot encoding. The
// resize is timed as the stream runs it (in bands side by side) and on one
// thread, for comparison.
#include <chrono>
#include <cstdio>
#include <random>

#include "screen_input/band_workers.h"
#include "screen_input/frame_encoder.h"
#include "screen_input/frame_size.h"
#include "screen_input/jpeg_writer.h"
#include "screen_input/png_writer.h"
#include "screen_input/triangle_resizer.h"

using namespace nuvok;
using Clock = std::chrono::steady_clock;

// The best of this many runs: other work on the machine only ever adds time.
constexpr int kRuns = 31;

namespace {

// A desktop-like picture: flat areas, gradients and some text-like noise.
CapturedFrame desktop_frame(uint32_t w, uint32_t h) {
  CapturedFrame f;
  f.width = w;
  f.height = h;
  f.format = PixelFormat::Bgrx;
  f.pixels.resize(std::size_t(w) * h * 4);
  std::mt19937 rng(1);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &f.pixels[(std::size_t(y) * w + x) * 4];
      const bool text = (y / 16) % 3 == 1 && (x / 400) % 2 == 0;
      const uint8_t v = text ? uint8_t(rng() & 0xff) : uint8_t((x * 255) / w);
      p[0] = v;
      p[1] = uint8_t((y * 255) / h);
      p[2] = text ? v : 200;
      p[3] = 0;
    }
  }
  return f;
}

template <class F>
double best_ms(int runs, F&& f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  const uint32_t bands = BandWorkers::default_bands();
  std::printf("%-11s %12s %12s %14s %12s %8s\n", "source", "scale+enc ms", "resize ms", "1-thread rs ms", "bare enc ms",
              "ratio");
  const struct {
    uint32_t w, h;
  } sizes[] = {{1920, 1080}, {2560, 1440}, {3840, 2160}};
  for (const auto& s : sizes) {
    const CapturedFrame src = desktop_frame(s.w, s.h);
    const FrameSize t = stream_target_size(s.w, s.h);
    FrameEncoder enc(kStreamJpegQuality);
    // A fresh copy, made outside the timing, stands in for the capture's own buffer.
    double step = 1e9;
    for (int i = 0; i < kRuns; ++i) {
      CapturedFrame copy = src;
      const auto t0 = Clock::now();
      (void)encode_frame(enc, std::move(copy));
      step = std::min(step, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::vector<uint8_t> scaled(std::size_t(t.width) * t.height * 4);
    TriangleResizer resizer(bands), single(1);
    const double resize = best_ms(kRuns, [&] {
      (void)resizer.resize(src.pixels.data(), src.pixels.size(), s.w, s.h, scaled.data(), t.width, t.height);
    });
    const double single_resize = best_ms(kRuns, [&] {
      (void)single.resize(src.pixels.data(), src.pixels.size(), s.w, s.h, scaled.data(), t.width, t.height);
    });
    if (t.width == s.w && t.height == s.h) scaled = src.pixels;
    JpegWriter bare(kStreamJpegQuality);
    const double enc_ms = best_ms(kRuns, [&] { (void)bare.encode(scaled.data(), scaled.size(), t.width, t.height, src.format); });
    const bool same = t.width == s.w;
    std::printf("%4ux%-6u %12.2f %12.2f %14.2f %12.2f %8.2f\n", s.w, s.h, step, same ? 0.0 : resize,
                same ? 0.0 : single_resize, enc_ms, step / enc_ms);
  }
  std::printf("(resize in up to %u bands side by side; ratio = scale+enc / bare enc)\n", bands);
  CapturedFrame png_src = desktop_frame(1920, 1080);
  const double png_ms = best_ms(5, [&] { (void)encode_png(png_src); });
  std::printf("PNG screenshot encode 1920x1080: %.1f ms\n", png_ms);
  return 0;
}
