// Separable triangle-filter (bilinear) image resampling of 4-channel 8-bit
// images, for shrinking captured frames. All four channels are treated alike.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/result.h"
#include "screen_input/band_workers.h"

namespace nuvok {

// Per-output-sample taps of one axis, in 1/16384 units summing to 16384.
struct ResampleTaps {
  uint32_t in_size = 0;
  uint32_t out_size = 0;
  uint32_t max_taps = 0;
  std::vector<uint32_t> first;   // first input sample of each output sample
  std::vector<uint32_t> count;   // number of taps
  std::vector<int16_t> weights;  // out_size * max_taps, zero padded
  // Horizontal form: every output reads `pairs` pairs of neighbouring samples
  // from `pair_first` on (shifted left at the right edge, zero weights padded),
  // with both weights of a pair packed in one 32-bit word.
  uint32_t pairs = 0;
  std::vector<uint32_t> pair_first;
  std::vector<int32_t> pair_weights;  // out_size * pairs
  std::vector<int32_t> pair_weights_wide;  // (out_size / 2) * pairs * 8, for two outputs at once
};

// The real-valued weights of the filter, before fixed-point rounding. Kept
// public so tests can compare the resampler against them.
void triangle_weights(uint32_t in_size, uint32_t out_size, uint32_t out_index, uint32_t& first,
                      std::vector<double>& weights);

class TriangleResizer {
 public:
  // Large pictures are cut into pieces of output rows that up to `bands`
  // threads resample side by side; the result is the same whatever the number.
  explicit TriangleResizer(uint32_t bands = 1);
  ~TriangleResizer();
  TriangleResizer(const TriangleResizer&) = delete;
  TriangleResizer& operator=(const TriangleResizer&) = delete;

  // Resamples `src` (sw x sh, at least sw*sh*4 bytes) into `dst` (dw x dh).
  // Enlarging is supported but never needed by the stream.
  Status resize(const uint8_t* src, std::size_t src_len, uint32_t sw, uint32_t sh, uint8_t* dst, uint32_t dw,
                uint32_t dh);

  // Called on the resizing thread with the number of output rows finished
  // from the top, each time it grows, up to all of them. It may work on those
  // rows (an encoder following the resize) while the rest are resampled.
  using RowsReady = std::function<void(uint32_t rows)>;
  // As above; `rows_ready` (when set) is called once the source is accepted.
  Status resize(const uint8_t* src, std::size_t src_len, uint32_t sw, uint32_t sh, uint8_t* dst, uint32_t dw,
                uint32_t dh, const RowsReady& rows_ready);

 private:
  static constexpr uint64_t kMinPixelsToSplit = 512 * 512;
  static constexpr uint32_t kPieceRows = 32;
  static constexpr std::chrono::microseconds kHelpAfter{2000};

  struct BandScratch {
    std::vector<uint16_t> ring;  // horizontally filtered rows, 7 fractional bits
    std::vector<int32_t> row_sums;
    std::vector<const uint8_t*> in_rows;
    std::vector<const uint16_t*> mid_rows;
  };

  const ResampleTaps& taps_for(ResampleTaps& cache, uint32_t in, uint32_t out);

  uint32_t bands_;
  std::unique_ptr<BandWorkers> workers_;
  ResampleTaps horizontal_;
  ResampleTaps vertical_;
  std::vector<BandScratch> scratch_;
};

}  // namespace nuvok
