#include "screen_input/triangle_resizer.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <cstring>
#include <string>

namespace nuvok {
namespace {

constexpr int kWeightBits = 14;
constexpr int kWeightOne = 1 << kWeightBits;
constexpr int kMidBits = 7;  // fractional bits kept between the passes

void build_taps(ResampleTaps& t, uint32_t in, uint32_t out) {
  t.in_size = in;
  t.out_size = out;
  t.first.assign(out, 0);
  t.count.assign(out, 0);
  std::vector<std::vector<int16_t>> rows(out);
  uint32_t max_taps = 1;
  std::vector<double> w;
  for (uint32_t i = 0; i < out; ++i) {
    uint32_t first = 0;
    triangle_weights(in, out, i, first, w);
    std::vector<int16_t> q(w.size());
    int sum = 0;
    std::size_t biggest = 0;
    for (std::size_t k = 0; k < w.size(); ++k) {
      q[k] = static_cast<int16_t>(std::lround(w[k] * kWeightOne));
      sum += q[k];
      if (q[k] > q[biggest]) biggest = k;
    }
    q[biggest] = static_cast<int16_t>(q[biggest] + (kWeightOne - sum));  // exact unity gain
    t.first[i] = first;
    t.count[i] = static_cast<uint32_t>(q.size());
    max_taps = std::max<uint32_t>(max_taps, static_cast<uint32_t>(q.size()));
    rows[i] = std::move(q);
  }
  t.max_taps = max_taps;
  t.weights.assign(std::size_t(out) * max_taps, 0);
  for (uint32_t i = 0; i < out; ++i)
    std::copy(rows[i].begin(), rows[i].end(), t.weights.begin() + std::size_t(i) * max_taps);

  const uint32_t padded = (max_taps + 1) / 2 * 2;
  t.pairs = padded <= in ? padded / 2 : 0;  // 0: too narrow, use the general form
  if (t.pairs == 0) return;
  t.pair_first.assign(out, 0);
  t.pair_weights.assign(std::size_t(out) * t.pairs, 0);
  std::vector<int16_t> pw(padded);
  for (uint32_t i = 0; i < out; ++i) {
    std::fill(pw.begin(), pw.end(), int16_t(0));
    uint32_t first = t.first[i];
    uint32_t shift = 0;
    if (first + padded > in) {
      shift = first + padded - in;
      first -= shift;
    }
    for (uint32_t k = 0; k < t.count[i]; ++k) pw[shift + k] = t.weights[std::size_t(i) * max_taps + k];
    t.pair_first[i] = first;
    for (uint32_t p = 0; p < t.pairs; ++p)
      t.pair_weights[std::size_t(i) * t.pairs + p] =
          static_cast<int32_t>((uint32_t(uint16_t(pw[2 * p + 1])) << 16) | uint16_t(pw[2 * p]));
  }
  // Two outputs side by side: for each pair, the first output's packed weight
  // four times, then the second's four times.
  t.pair_weights_wide.assign(std::size_t(out / 2) * t.pairs * 8, 0);
  for (uint32_t g = 0; g < out / 2; ++g)
    for (uint32_t p = 0; p < t.pairs; ++p)
      for (uint32_t lane = 0; lane < 8; ++lane)
        t.pair_weights_wide[(std::size_t(g) * t.pairs + p) * 8 + lane] =
            t.pair_weights[std::size_t(2 * g + lane / 4) * t.pairs + p];
}

// Sum over a fixed number of tap pairs, as four 32-bit lanes.
template <int Pairs>
inline __m128i pair_sum(const uint8_t* p, const int32_t* w, int runtime_pairs) {
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = zero;
  const int n = Pairs > 0 ? Pairs : runtime_pairs;
  for (int k = 0; k < n; ++k) {
    const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k * 8));
    const __m128i x = _mm_unpacklo_epi8(two, zero);
    const __m128i pairs = _mm_unpacklo_epi16(x, _mm_unpackhi_epi64(x, x));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(pairs, _mm_set1_epi32(w[k])));
  }
  return acc;
}

template <int Pairs, bool ToMid>
void horizontal_row_pairs(const uint8_t* src, void* dst, const ResampleTaps& t) {
  constexpr int shift = ToMid ? 14 - 7 : 14;
  const __m128i round = _mm_set1_epi32(1 << (shift - 1));
  const int pairs = int(t.pairs);
  const int32_t* w = t.pair_weights.data();
  for (uint32_t x = 0; x < t.out_size; ++x, w += pairs) {
    __m128i acc = pair_sum<Pairs>(src + std::size_t(t.pair_first[x]) * 4, w, pairs);
    acc = _mm_srai_epi32(_mm_add_epi32(acc, round), shift);
    if constexpr (ToMid) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(static_cast<uint16_t*>(dst) + std::size_t(x) * 4),
                       _mm_packs_epi32(acc, acc));
    } else {
      const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(acc, acc), acc);
      const int32_t out = _mm_cvtsi128_si32(packed);
      std::memcpy(static_cast<uint8_t*>(dst) + std::size_t(x) * 4, &out, 4);
    }
  }
}

// The same sums for two outputs at once in the two halves of 256-bit
// registers: the first output in the low half, the second in the high half.
// Gives exactly the pixels of horizontal_row_pairs.
template <int Pairs, bool ToMid>
__attribute__((target("avx2"))) void horizontal_row_pairs_avx2(const uint8_t* src, void* dst, const ResampleTaps& t) {
  constexpr int shift = ToMid ? 14 - 7 : 14;
  const __m256i round = _mm256_set1_epi32(1 << (shift - 1));
  // Two neighbouring pixels as (a0 b0 a1 b1 a2 b2 a3 b3) in 16 bits, in each half.
  const __m256i spread = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1,  //
                                          0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
  const __m256i spread_high = _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1,  //
                                               8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
  const __m256i* w = reinterpret_cast<const __m256i*>(t.pair_weights_wide.data());
  const uint32_t groups = t.out_size / 2;
  for (uint32_t g = 0; g < groups; ++g, w += Pairs) {
    const uint8_t* p0 = src + std::size_t(t.pair_first[2 * g]) * 4;
    const uint8_t* p1 = src + std::size_t(t.pair_first[2 * g + 1]) * 4;
    __m256i acc;
    if constexpr (Pairs == 2) {
      const __m256i four = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1)), 1);
      acc = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(four, spread), _mm256_loadu_si256(w)),
                             _mm256_madd_epi16(_mm256_shuffle_epi8(four, spread_high), _mm256_loadu_si256(w + 1)));
    } else {
      acc = _mm256_setzero_si256();
      for (int k = 0; k < Pairs; ++k) {
        const __m256i two = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0 + k * 8))),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1 + k * 8)), 1);
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_shuffle_epi8(two, spread), _mm256_loadu_si256(w + k)));
      }
    }
    acc = _mm256_srai_epi32(_mm256_add_epi32(acc, round), shift);
    const __m256i words = _mm256_packs_epi32(acc, acc);  // each half: its 4 channels twice
    if constexpr (ToMid) {
      const __m256i both = _mm256_permute4x64_epi64(words, 0x08);  // quadwords 0 and 2 next to each other
      _mm_storeu_si128(reinterpret_cast<__m128i*>(static_cast<uint16_t*>(dst) + std::size_t(2 * g) * 4),
                       _mm256_castsi256_si128(both));
    } else {
      const __m256i bytes = _mm256_packus_epi16(words, words);  // each half: its 4 bytes four times
      const uint64_t both = uint32_t(_mm256_extract_epi32(bytes, 0)) | (uint64_t(uint32_t(_mm256_extract_epi32(bytes, 4))) << 32);
      std::memcpy(static_cast<uint8_t*>(dst) + std::size_t(2 * g) * 4, &both, 8);
    }
  }
  if (t.out_size % 2 == 0) return;
  // The last output of an odd count, as the narrow form does it.
  const uint32_t x = t.out_size - 1;
  __m128i last = pair_sum<Pairs>(src + std::size_t(t.pair_first[x]) * 4, &t.pair_weights[std::size_t(x) * t.pairs], Pairs);
  last = _mm_srai_epi32(_mm_add_epi32(last, _mm_set1_epi32(1 << (shift - 1))), shift);
  if constexpr (ToMid) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(static_cast<uint16_t*>(dst) + std::size_t(x) * 4), _mm_packs_epi32(last, last));
  } else {
    const int32_t out = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(last, last), last));
    std::memcpy(static_cast<uint8_t*>(dst) + std::size_t(x) * 4, &out, 4);
  }
}

bool has_avx2() {
  static const bool yes = [] {
    __builtin_cpu_init();  // may run before the library's own set-up
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}

template <bool ToMid>
bool horizontal_row_fast(const uint8_t* src, void* dst, const ResampleTaps& t) {
  const bool avx2 = has_avx2();
  switch (t.pairs) {
    case 0: return false;
    case 1: avx2 ? horizontal_row_pairs_avx2<1, ToMid>(src, dst, t) : horizontal_row_pairs<1, ToMid>(src, dst, t); return true;
    case 2: avx2 ? horizontal_row_pairs_avx2<2, ToMid>(src, dst, t) : horizontal_row_pairs<2, ToMid>(src, dst, t); return true;
    case 3: avx2 ? horizontal_row_pairs_avx2<3, ToMid>(src, dst, t) : horizontal_row_pairs<3, ToMid>(src, dst, t); return true;
    case 4: avx2 ? horizontal_row_pairs_avx2<4, ToMid>(src, dst, t) : horizontal_row_pairs<4, ToMid>(src, dst, t); return true;
    default: horizontal_row_pairs<0, ToMid>(src, dst, t); return true;
  }
}

// Sum of taps of one output pixel over 4 channels, as four 32-bit lanes.
inline __m128i horizontal_sum(const uint8_t* row, uint32_t first, uint32_t count, const int16_t* w) {
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = zero;
  const uint8_t* p = row + std::size_t(first) * 4;
  uint32_t k = 0;
  for (; k + 1 < count; k += 2) {
    const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k * 4));
    __m128i x = _mm_unpacklo_epi8(two, zero);                 // a0 a1 a2 a3 b0 b1 b2 b3
    __m128i pairs = _mm_unpacklo_epi16(x, _mm_unpackhi_epi64(x, x));  // a0 b0 a1 b1 ...
    const int32_t wp = static_cast<int32_t>((uint32_t(uint16_t(w[k + 1])) << 16) | uint16_t(w[k]));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(pairs, _mm_set1_epi32(wp)));
  }
  if (k < count) {
    int32_t px;
    std::memcpy(&px, p + k * 4, 4);
    __m128i x = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(px), zero), zero);
    acc = _mm_add_epi32(acc, _mm_madd_epi16(x, _mm_set1_epi32(uint16_t(w[k]))));
  }
  return acc;
}

// One row, horizontally, to 8-bit output.
void horizontal_row_u8(const uint8_t* src, uint8_t* dst, const ResampleTaps& t) {
  if (horizontal_row_fast<false>(src, dst, t)) return;
  const __m128i round = _mm_set1_epi32(1 << (kWeightBits - 1));
  for (uint32_t x = 0; x < t.out_size; ++x) {
    __m128i acc = horizontal_sum(src, t.first[x], t.count[x], &t.weights[std::size_t(x) * t.max_taps]);
    acc = _mm_srai_epi32(_mm_add_epi32(acc, round), kWeightBits);
    __m128i packed = _mm_packus_epi16(_mm_packs_epi32(acc, acc), acc);
    const int32_t out = _mm_cvtsi128_si32(packed);
    std::memcpy(dst + std::size_t(x) * 4, &out, 4);
  }
}

// One row, horizontally, to the 16-bit intermediate.
void horizontal_row_mid(const uint8_t* src, uint16_t* dst, const ResampleTaps& t) {
  if (horizontal_row_fast<true>(src, dst, t)) return;
  const int shift = kWeightBits - kMidBits;
  const __m128i round = _mm_set1_epi32(1 << (shift - 1));
  for (uint32_t x = 0; x < t.out_size; ++x) {
    __m128i acc = horizontal_sum(src, t.first[x], t.count[x], &t.weights[std::size_t(x) * t.max_taps]);
    acc = _mm_srai_epi32(_mm_add_epi32(acc, round), shift);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + std::size_t(x) * 4), _mm_packs_epi32(acc, acc));
  }
}

// One output row of the vertical pass from `count` input rows: plain loops the
// compiler vectorises, built for AVX2 as well where the processor has it.
// With the number of taps known, each output is summed in registers in one
// sweep instead of going through `acc` once per tap; the same sums.
template <class In, int Count>
inline void vertical_row_fixed(const In* const* rows, const int16_t* w, std::size_t row_len, uint8_t* __restrict out,
                               int shift) {
  const int32_t round = 1 << (shift - 1);
  const In* __restrict r0 = rows[0];
  const In* __restrict r1 = rows[1];
  const In* __restrict r2 = Count > 2 ? rows[2] : rows[0];
  const In* __restrict r3 = Count > 3 ? rows[3] : rows[0];
  const int32_t w0 = w[0], w1 = w[1], w2 = Count > 2 ? w[2] : 0, w3 = Count > 3 ? w[3] : 0;
  for (std::size_t i = 0; i < row_len; ++i) {
    int32_t sum = round + w0 * int32_t(r0[i]) + w1 * int32_t(r1[i]);
    if constexpr (Count > 2) sum += w2 * int32_t(r2[i]);
    if constexpr (Count > 3) sum += w3 * int32_t(r3[i]);
    const int32_t v = sum >> shift;
    out[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

template <class In>
inline void vertical_row_impl(const In* const* rows, const int16_t* w, uint32_t count, std::size_t row_len,
                              uint8_t* out, int shift, int32_t* acc) {
  switch (count) {
    case 2: return vertical_row_fixed<In, 2>(rows, w, row_len, out, shift);
    case 3: return vertical_row_fixed<In, 3>(rows, w, row_len, out, shift);
    case 4: return vertical_row_fixed<In, 4>(rows, w, row_len, out, shift);
    default: break;
  }
  const int32_t round = 1 << (shift - 1);
  const In* r0 = rows[0];
  const int32_t w0 = w[0];
  for (std::size_t i = 0; i < row_len; ++i) acc[i] = round + w0 * int32_t(r0[i]);
  for (uint32_t k = 1; k < count; ++k) {
    const In* r = rows[k];
    const int32_t wk = w[k];
    for (std::size_t i = 0; i < row_len; ++i) acc[i] += wk * int32_t(r[i]);
  }
  for (std::size_t i = 0; i < row_len; ++i) {
    const int32_t v = acc[i] >> shift;
    out[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

__attribute__((target_clones("avx2", "default"))) void vertical_row_u8(const uint8_t* const* rows, const int16_t* w,
                                                                      uint32_t count, std::size_t row_len,
                                                                      uint8_t* out, int shift, int32_t* acc) {
  vertical_row_impl<uint8_t>(rows, w, count, row_len, out, shift, acc);
}

__attribute__((target_clones("avx2", "default"))) void vertical_row_u16(const uint16_t* const* rows, const int16_t* w,
                                                                       uint32_t count, std::size_t row_len,
                                                                       uint8_t* out, int shift, int32_t* acc) {
  vertical_row_impl<uint16_t>(rows, w, count, row_len, out, shift, acc);
}

}  // namespace

void triangle_weights(uint32_t in_size, uint32_t out_size, uint32_t out_index, uint32_t& first,
                      std::vector<double>& weights) {
  const double scale = double(in_size) / double(out_size);
  const double stretch = std::max(scale, 1.0);  // the kernel widens when shrinking
  const double support = stretch;
  const double center = (out_index + 0.5) * scale;
  long lo = static_cast<long>(std::floor(center - support + 0.5));
  long hi = static_cast<long>(std::floor(center + support + 0.5));
  lo = std::max(lo, 0L);
  hi = std::min(hi, static_cast<long>(in_size));
  weights.clear();
  double sum = 0;
  for (long x = lo; x < hi; ++x) {
    const double d = std::abs((x + 0.5 - center) / stretch);
    const double w = std::max(0.0, 1.0 - d);
    weights.push_back(w);
    sum += w;
  }
  // Drop zero taps at both ends.
  std::size_t a = 0, b = weights.size();
  while (a < b && weights[a] == 0) ++a;
  while (b > a && weights[b - 1] == 0) --b;
  if (a == b) {  // cannot happen for sane sizes; fall back to the nearest sample
    weights.assign(1, 1.0);
    first = static_cast<uint32_t>(std::clamp<long>(static_cast<long>(center), 0, long(in_size) - 1));
    return;
  }
  weights = std::vector<double>(weights.begin() + long(a), weights.begin() + long(b));
  for (double& w : weights) w /= sum;
  first = static_cast<uint32_t>(lo + long(a));
}

const ResampleTaps& TriangleResizer::taps_for(ResampleTaps& cache, uint32_t in, uint32_t out) {
  if (cache.in_size != in || cache.out_size != out) build_taps(cache, in, out);
  return cache;
}

TriangleResizer::TriangleResizer(uint32_t bands) : bands_(std::max<uint32_t>(1, bands)) {}

TriangleResizer::~TriangleResizer() = default;

Status TriangleResizer::resize(const uint8_t* src, std::size_t src_len, uint32_t sw, uint32_t sh, uint8_t* dst,
                               uint32_t dw, uint32_t dh) {
  return resize(src, src_len, sw, sh, dst, dw, dh, nullptr);
}

Status TriangleResizer::resize(const uint8_t* src, std::size_t src_len, uint32_t sw, uint32_t sh, uint8_t* dst,
                               uint32_t dw, uint32_t dh, const RowsReady& rows_ready) {
  const uint64_t need = uint64_t(sw) * uint64_t(sh) * 4;
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0) return make_error("image dimensions must be non-zero");
  if (src_len < need) {
    return make_error("source image buffer too small: " + std::to_string(sw) + "x" + std::to_string(sh) +
                      " needs " + std::to_string(need) + " bytes, got " + std::to_string(src_len));
  }
  const std::size_t src_row = std::size_t(sw) * 4;
  const std::size_t dst_row = std::size_t(dw) * 4;
  const ResampleTaps* h = sw == dw ? nullptr : &taps_for(horizontal_, sw, dw);
  const ResampleTaps* v = sh == dh ? nullptr : &taps_for(vertical_, sh, dh);

  // Output rows [y0, y1) with one scratch. Horizontally filtered rows live in a
  // ring just big enough for one output row's taps; input rows are consumed in
  // order, and rows where two pieces meet are filtered by both.
  auto rows_of = [&](BandScratch& mine, uint32_t y0, uint32_t y1) {
    if (!h && !v) {
      for (uint32_t y = y0; y < y1; ++y) std::memcpy(dst + y * dst_row, src + y * src_row, dst_row);
      return;
    }
    if (!v) {
      for (uint32_t y = y0; y < y1; ++y) horizontal_row_u8(src + y * src_row, dst + y * dst_row, *h);
      return;
    }
    if (!h) {
      const uint8_t** rows = mine.in_rows.data();
      for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t k = 0; k < v->count[y]; ++k) rows[k] = src + (v->first[y] + k) * src_row;
        vertical_row_u8(rows, &v->weights[std::size_t(y) * v->max_taps], v->count[y], dst_row,
                        dst + y * dst_row, kWeightBits, mine.row_sums.data());
      }
      return;
    }
    const uint32_t ring = v->max_taps + 1;
    const uint16_t** rows = mine.mid_rows.data();
    uint16_t* mid = mine.ring.data();
    uint32_t next_row = 0;  // first input row not yet filtered
    for (uint32_t y = y0; y < y1; ++y) {
      const uint32_t first = v->first[y];
      const uint32_t end = first + v->count[y];
      next_row = std::max(next_row, first);
      for (; next_row < end; ++next_row)
        horizontal_row_mid(src + next_row * src_row, mid + (next_row % ring) * dst_row, *h);
      for (uint32_t k = 0; k < v->count[y]; ++k) rows[k] = mid + ((first + k) % ring) * dst_row;
      vertical_row_u16(rows, &v->weights[std::size_t(y) * v->max_taps], v->count[y], dst_row,
                       dst + y * dst_row, kWeightBits + kMidBits, mine.row_sums.data());
    }
  };

  // Small pictures are not worth waking threads for.
  const uint32_t producers = bands_ == 1 || uint64_t(sw) * sh < kMinPixelsToSplit ? 1 : bands_;
  // One scratch a producer and one for this thread, allocated here: the
  // producers must not throw.
  if (scratch_.size() < producers + 1) scratch_.resize(producers + 1);
  for (uint32_t i = 0; i <= producers && v; ++i) {
    BandScratch& mine = scratch_[i];
    mine.row_sums.resize(dst_row);
    if (h) {
      mine.ring.resize(dst_row * (v->max_taps + 1));
      mine.mid_rows.resize(v->max_taps);
    } else {
      mine.in_rows.resize(v->max_taps);
    }
  }
  if (producers == 1) {
    rows_of(scratch_[0], 0, dh);
    if (rows_ready) rows_ready(dh);
    return {};
  }

  // Pieces of kPieceRows output rows are taken in order by the producers; the
  // rows done from the top without a gap are handed to `rows_ready` on this
  // thread as they grow, while the producers go on. When nothing new comes
  // for a while, this thread resamples a piece itself, so it never waits on a
  // producer that has no thread to run on.
  const uint32_t pieces = (dh + kPieceRows - 1) / kPieceRows;
  std::atomic<uint32_t> next_piece{0};
  std::vector<uint8_t> piece_done(pieces, 0);  // under mu
  std::mutex mu;
  std::condition_variable cv;
  uint32_t done_from_top = 0;  // rows, under mu
  // Resamples one unclaimed piece; false when none is left.
  auto produce_one = [&](BandScratch& mine) {
    const uint32_t p = next_piece.fetch_add(1);
    if (p >= pieces) return false;
    rows_of(mine, p * kPieceRows, std::min(dh, (p + 1) * kPieceRows));
    std::lock_guard lock(mu);
    piece_done[p] = 1;
    uint32_t top = done_from_top / kPieceRows;
    while (top < pieces && piece_done[top]) ++top;
    const uint32_t rows = std::min(dh, top * kPieceRows);
    if (rows != done_from_top) {
      done_from_top = rows;
      cv.notify_all();
    }
    return true;
  };
  if (!workers_) workers_ = std::make_unique<BandWorkers>(bands_ + 1);
  if (!rows_ready) {
    workers_->run(producers, [&](uint32_t index) {
      while (produce_one(scratch_[index])) {
      }
    });
    return {};
  }
  // The calling thread (index 0) follows the rows while `producers` workers
  // resample.
  BandScratch& own = scratch_[producers];
  workers_->run(producers + 1, [&](uint32_t index) {
    if (index > 0) {
      while (produce_one(scratch_[index - 1])) {
      }
      return;
    }
    uint32_t handed = 0;
    while (handed < dh) {
      uint32_t ready;
      bool stalled = false;
      {
        std::unique_lock lock(mu);
        stalled = !cv.wait_for(lock, kHelpAfter, [&] { return done_from_top > handed; });
        ready = done_from_top;
      }
      if (stalled) {
        // The producers make no headway (no thread, or no processor for
        // them): resample a piece here, or wait when none is left.
        if (produce_one(own)) continue;
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return done_from_top > handed; });
        ready = done_from_top;
      }
      handed = ready;
      rows_ready(handed);
    }
  });
  return {};
}

}  // namespace nuvok
