#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cmath>
#include <random>

#include "fakes.h"
#include "screen_input/frame_encoder.h"
#include "screen_input/frame_size.h"
#include "screen_input/jpeg_writer.h"
#include "screen_input/triangle_resizer.h"

namespace nuvok {
namespace {

using testing::FakeClock;
using testing::solid_frame;

TEST(StreamTargetSize, FitsInside1080pWithoutEnlarging) {
  struct Case {
    uint32_t w, h, tw, th;
  };
  const Case cases[] = {
      {1366, 768, 1366, 768},   {1920, 1080, 1920, 1080}, {1921, 1080, 1920, 1079}, {1920, 1200, 1728, 1080},
      {2560, 1440, 1920, 1080}, {3840, 2160, 1920, 1080}, {3440, 1440, 1920, 804},  {5120, 1440, 1920, 540},
      {1080, 1920, 608, 1080},  {100000, 1, 1920, 1},     {1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stream_target_size(c.w, c.h), (FrameSize{c.tw, c.th})) << c.w << "x" << c.h;
  }
}

// The resampler against a straightforward floating-point implementation of
// the same filter.
std::vector<uint8_t> reference_resize(const std::vector<uint8_t>& src, uint32_t sw, uint32_t sh, uint32_t dw,
                                      uint32_t dh) {
  std::vector<double> mid(std::size_t(dw) * sh * 4);
  std::vector<double> w;
  for (uint32_t x = 0; x < dw; ++x) {
    uint32_t first = 0;
    if (sw == dw) {
      w = {1.0};
      first = x;
    } else {
      triangle_weights(sw, dw, x, first, w);
    }
    for (uint32_t y = 0; y < sh; ++y)
      for (int c = 0; c < 4; ++c) {
        double s = 0;
        for (std::size_t k = 0; k < w.size(); ++k) s += w[k] * src[(std::size_t(y) * sw + first + k) * 4 + c];
        mid[(std::size_t(y) * dw + x) * 4 + c] = s;
      }
  }
  std::vector<uint8_t> out(std::size_t(dw) * dh * 4);
  for (uint32_t y = 0; y < dh; ++y) {
    uint32_t first = 0;
    if (sh == dh) {
      w = {1.0};
      first = y;
    } else {
      triangle_weights(sh, dh, y, first, w);
    }
    for (uint32_t x = 0; x < dw; ++x)
      for (int c = 0; c < 4; ++c) {
        double s = 0;
        for (std::size_t k = 0; k < w.size(); ++k) s += w[k] * mid[((first + k) * dw + x) * 4 + c];
        out[(std::size_t(y) * dw + x) * 4 + c] = uint8_t(std::clamp(std::lround(s), 0L, 255L));
      }
  }
  return out;
}

TEST(TriangleResizer, MatchesFloatingPointFilterWithinOne) {
  struct Case {
    uint32_t sw, sh, dw, dh;
  };
  const Case cases[] = {{64, 48, 32, 24}, {97, 61, 40, 33}, {50, 40, 50, 17}, {50, 40, 13, 40}, {300, 7, 41, 3},
                        {21, 21, 20, 20}};
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    std::vector<uint8_t> src(std::size_t(c.sw) * c.sh * 4);
    for (auto& b : src) b = uint8_t(rng());
    std::vector<uint8_t> dst(std::size_t(c.dw) * c.dh * 4);
    TriangleResizer r;
    ASSERT_TRUE(r.resize(src.data(), src.size(), c.sw, c.sh, dst.data(), c.dw, c.dh).ok());
    const std::vector<uint8_t> ref = reference_resize(src, c.sw, c.sh, c.dw, c.dh);
    int worst = 0;
    for (std::size_t i = 0; i < dst.size(); ++i) worst = std::max(worst, std::abs(int(dst[i]) - int(ref[i])));
    EXPECT_LE(worst, 1) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
  }
}

// Bands of output rows are resampled side by side; where two bands meet the
// picture must not show it, and one resizer serves frames of changing sizes.
TEST(TriangleResizer, BandsGiveTheSamePixelsAsOnePass) {
  struct Case {
    uint32_t sw, sh, dw, dh;
  };
  const Case cases[] = {{3840, 2160, 1920, 1080}, {2560, 1440, 1920, 1080}, {1921, 1080, 1920, 1079},
                        {1080, 1920, 608, 1080},  {5120, 1440, 1920, 540},   {3000, 300, 1000, 300},
                        {300, 3000, 300, 1000},   {2560, 1440, 1920, 1080}};
  std::mt19937 rng(11);
  TriangleResizer one(1), three(3), four(4);
  for (const Case& c : cases) {
    std::vector<uint8_t> src(std::size_t(c.sw) * c.sh * 4);
    for (auto& b : src) b = uint8_t(rng());
    std::vector<uint8_t> want(std::size_t(c.dw) * c.dh * 4), got3(want.size()), got4(want.size());
    ASSERT_TRUE(one.resize(src.data(), src.size(), c.sw, c.sh, want.data(), c.dw, c.dh).ok());
    ASSERT_TRUE(three.resize(src.data(), src.size(), c.sw, c.sh, got3.data(), c.dw, c.dh).ok());
    ASSERT_TRUE(four.resize(src.data(), src.size(), c.sw, c.sh, got4.data(), c.dw, c.dh).ok());
    EXPECT_TRUE(got3 == want) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " in 3 bands";
    EXPECT_TRUE(got4 == want) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " in 4 bands";
  }
}

TEST(TriangleResizer, WeightsAreNormalisedAndWidenWhenShrinking) {
  uint32_t first = 0;
  std::vector<double> w;
  triangle_weights(3840, 1920, 10, first, w);  // factor 2: taps at distances 0.25 and 0.75 of the support
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(first, 19u);
  EXPECT_NEAR(w[0], 0.125, 1e-12);
  EXPECT_NEAR(w[1], 0.375, 1e-12);
  double sum = 0;
  for (double x : w) sum += x;
  EXPECT_NEAR(sum, 1.0, 1e-12);
}

TEST(TriangleResizer, RefusesAShortSourceBuffer) {
  std::vector<uint8_t> src(100), dst(16);
  TriangleResizer r;
  Status s = r.resize(src.data(), src.size(), 10, 10, dst.data(), 2, 2);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("400"), std::string::npos) << s.error();
}

// Walks the JPEG's segments and records what the page relies on.
struct JpegLayout {
  bool soi = false, eoi = false;
  std::vector<uint8_t> markers;
  std::string app0;
  std::vector<uint8_t> sof0;
  int quant_tables = 0;
  int huffman_tables = 0;
  int restart_markers = 0;
  uint8_t luma_q0 = 0;
};

JpegLayout parse_jpeg(const std::vector<uint8_t>& j) {
  JpegLayout l;
  l.soi = j.size() > 4 && j[0] == 0xFF && j[1] == 0xD8;
  std::size_t i = 2;
  while (i + 4 <= j.size()) {
    if (j[i] != 0xFF) break;
    const uint8_t m = j[i + 1];
    const std::size_t len = (std::size_t(j[i + 2]) << 8) | j[i + 3];
    l.markers.push_back(m);
    const uint8_t* seg = &j[i + 4];
    if (m == 0xE0) l.app0.assign(reinterpret_cast<const char*>(seg), len - 2);
    if (m == 0xC0) l.sof0.assign(seg, seg + len - 2);
    if (m == 0xDB) {
      for (std::size_t p = 0; p < len - 2; p += 65) {
        if ((seg[p] & 0x0F) == 0) l.luma_q0 = seg[p + 1];
        EXPECT_EQ(seg[p] >> 4, 0) << "16-bit quantisation table";
        ++l.quant_tables;
      }
    }
    if (m == 0xC4) {
      std::size_t p = 0;
      while (p < len - 2) {
        std::size_t n = 0;
        for (int k = 1; k <= 16; ++k) n += seg[p + k];
        p += 17 + n;
        ++l.huffman_tables;
      }
    }
    if (m == 0xDA) {  // entropy-coded data to the end
      for (std::size_t k = i + 2 + len; k + 1 < j.size(); ++k)
        if (j[k] == 0xFF && j[k + 1] >= 0xD0 && j[k + 1] <= 0xD7) ++l.restart_markers;
      break;
    }
    i += 2 + len;
  }
  l.eoi = j.size() >= 2 && j[j.size() - 2] == 0xFF && j.back() == 0xD9;
  return l;
}

std::vector<uint8_t> decode_rgb(const std::vector<uint8_t>& jpeg, uint32_t& w, uint32_t& h) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), jpeg.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  w = d.output_width;
  h = d.output_height;
  std::vector<uint8_t> out(std::size_t(w) * h * 3);
  while (d.output_scanline < h) {
    JSAMPROW row = out.data() + std::size_t(d.output_scanline) * w * 3;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

TEST(EncodeFrame, WritesBaselineJfifWithTheFixedSettings) {
  FrameEncoder enc(kStreamJpegQuality);
  Result<EncodedFrame> r = encode_frame(enc, solid_frame(64, 48));
  ASSERT_TRUE(r.ok()) << r.error();
  const JpegLayout l = parse_jpeg(r->jpeg);
  EXPECT_TRUE(l.soi);
  EXPECT_TRUE(l.eoi);
  ASSERT_FALSE(l.markers.empty());
  EXPECT_EQ(l.markers.front(), 0xE0);
  // "JFIF\0", version 1.01, units 1, 72 x 72, no thumbnail.
  EXPECT_EQ(l.app0, std::string("JFIF\0\x01\x01\x01\x00\x48\x00\x48\x00\x00", 14));
  for (uint8_t m : l.markers) EXPECT_FALSE(m >= 0xE1 && m <= 0xEF) << "extra application segment";
  ASSERT_EQ(l.sof0.size(), 15u);
  EXPECT_EQ(l.sof0[0], 8);  // 8-bit samples
  EXPECT_EQ(l.sof0[5], 3);
  EXPECT_EQ(l.sof0[7], 0x22);   // Y 2x2
  EXPECT_EQ(l.sof0[10], 0x11);  // Cb 1x1
  EXPECT_EQ(l.sof0[13], 0x11);  // Cr 1x1
  EXPECT_EQ(l.quant_tables, 2);
  EXPECT_EQ(l.huffman_tables, 4);
  EXPECT_EQ(std::count(l.markers.begin(), l.markers.end(), 0xDD), 0);  // no restart interval
  EXPECT_EQ(l.restart_markers, 0);
  EXPECT_EQ(l.luma_q0, 6);  // (16 * 36 + 50) / 100 at quality 82
}

TEST(EncodeFrame, DecodesBackToTheSourceInBothPixelOrders) {
  for (PixelFormat format : {PixelFormat::Rgba, PixelFormat::Bgrx}) {
    CapturedFrame f = solid_frame(40, 30, 200, 50, 20);
    if (format == PixelFormat::Bgrx) {
      for (std::size_t i = 0; i < f.pixels.size(); i += 4) std::swap(f.pixels[i], f.pixels[i + 2]);
      f.format = format;
    }
    FrameEncoder enc(kStreamJpegQuality);
    Result<EncodedFrame> r = encode_frame(enc, std::move(f));
    ASSERT_TRUE(r.ok());
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgb = decode_rgb(r->jpeg, w, h);
    ASSERT_EQ(w, 40u);
    ASSERT_EQ(h, 30u);
    EXPECT_NEAR(rgb[0], 200, 4);
    EXPECT_NEAR(rgb[1], 50, 4);
    EXPECT_NEAR(rgb[2], 20, 4);
  }
}

TEST(EncodeFrame, ScalesLargeFramesAndReusesTheTarget) {
  FakeClock clock;
  FrameEncoder enc(kStreamJpegQuality, clock);
  Result<EncodedFrame> a = encode_frame(enc, solid_frame(1366, 768));
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->width, 1366u);
  EXPECT_FALSE(enc.has_target());
  EXPECT_EQ(enc.target_width(), 0u);

  ASSERT_TRUE(encode_frame(enc, solid_frame(2560, 1440)).ok());
  const uint8_t* target = enc.target_data();
  Result<EncodedFrame> b = encode_frame(enc, solid_frame(3840, 2160));
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(enc.target_data(), target);
  EXPECT_EQ(b->width, 1920u);
  EXPECT_EQ(b->height, 1080u);
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> rgb = decode_rgb(b->jpeg, w, h);
  EXPECT_EQ(w, 1920u);
  EXPECT_NEAR(rgb[(540 * 1920 + 960) * 3 + 2], 240, 4);

  ASSERT_TRUE(encode_frame(enc, solid_frame(1920, 1200)).ok());
  EXPECT_EQ(enc.target_width(), 1728u);
  EXPECT_EQ(enc.target_height(), 1080u);
}

// The encoder writes rows while the resize still runs: the file must be the
// one a finished resize and a whole-image encode give, for frames of
// different sizes and both pixel orders through one encoder.
TEST(EncodeFrame, EncodingAlongsideTheResizeGivesTheSameFile) {
  struct Case {
    uint32_t w, h;
    PixelFormat format;
  };
  const Case cases[] = {{3840, 2160, PixelFormat::Bgrx}, {2560, 1440, PixelFormat::Rgba}, {1921, 1080, PixelFormat::Bgrx},
                        {5120, 1440, PixelFormat::Rgba}, {3840, 2160, PixelFormat::Rgba}};
  std::mt19937 rng(5);
  FakeClock clock;
  FrameEncoder enc(kStreamJpegQuality, clock);
  for (const Case& c : cases) {
    CapturedFrame frame;
    frame.width = c.w;
    frame.height = c.h;
    frame.format = c.format;
    frame.pixels.resize(std::size_t(c.w) * c.h * 4);
    for (std::size_t i = 0; i < frame.pixels.size(); i += 64) frame.pixels[i] = uint8_t(rng());  // sparse detail
    for (uint32_t y = 0; y < c.h; ++y)
      for (uint32_t x = 0; x < c.w; x += 7) frame.pixels[(std::size_t(y) * c.w + x) * 4 + 1] = uint8_t(x + y);
    const FrameSize t = stream_target_size(c.w, c.h);
    std::vector<uint8_t> scaled(std::size_t(t.width) * t.height * 4);
    TriangleResizer one(1);
    ASSERT_TRUE(one.resize(frame.pixels.data(), frame.pixels.size(), c.w, c.h, scaled.data(), t.width, t.height).ok());
    JpegWriter whole(kStreamJpegQuality);
    Result<std::vector<uint8_t>> want = whole.encode(scaled.data(), scaled.size(), t.width, t.height, c.format);
    ASSERT_TRUE(want.ok());
    Result<EncodedFrame> got = encode_frame(enc, std::move(frame));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->width, t.width);
    EXPECT_TRUE(got->jpeg == want.value()) << c.w << "x" << c.h;
  }
}

TEST(JpegWriter, WritingInStepsRefusesRowsOutOfPlace) {
  JpegWriter w(kStreamJpegQuality);
  std::vector<uint8_t> px(16 * 8 * 4, 90);
  EXPECT_FALSE(w.write_rows(px.data(), 1).ok());  // nothing begun
  ASSERT_TRUE(w.begin(16, 8, PixelFormat::Rgba).ok());
  ASSERT_TRUE(w.write_rows(px.data(), 5).ok());
  EXPECT_FALSE(w.write_rows(px.data(), 4).ok());  // one row too many
  ASSERT_TRUE(w.write_rows(px.data(), 3).ok());
  Result<std::vector<uint8_t>> done = w.finish();
  ASSERT_TRUE(done.ok());
  Result<std::vector<uint8_t>> whole = w.encode(px.data(), px.size(), 16, 8, PixelFormat::Rgba);
  ASSERT_TRUE(whole.ok());
  EXPECT_TRUE(done.value() == whole.value());
  ASSERT_TRUE(w.begin(16, 8, PixelFormat::Rgba).ok());
  ASSERT_TRUE(w.write_rows(px.data(), 7).ok());
  EXPECT_FALSE(w.finish().ok());  // a row missing
  EXPECT_TRUE(w.encode(px.data(), px.size(), 16, 8, PixelFormat::Rgba).ok());  // and the writer goes on
}

TEST(EncodeFrame, FailuresLeaveTheEncoderAsItWas) {
  FakeClock clock;
  FrameEncoder enc(kStreamJpegQuality, clock);
  CapturedFrame empty = solid_frame(1, 1080);
  empty.width = 0;
  Result<EncodedFrame> r = encode_frame(enc, std::move(empty));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "native capture returned an empty frame");

  CapturedFrame short_frame = solid_frame(100, 100);
  short_frame.pixels.resize(1000);
  r = encode_frame(enc, std::move(short_frame));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("40000"), std::string::npos) << r.error();
  EXPECT_NE(r.error().find("1000"), std::string::npos) << r.error();

  CapturedFrame short_big = solid_frame(2560, 1440);
  short_big.pixels.resize(16);
  EXPECT_FALSE(encode_frame(enc, std::move(short_big)).ok());
  EXPECT_EQ(enc.frames_in_window(), 0u);
  EXPECT_EQ(enc.source_fps(), 0.0f);
}

TEST(EncodeFrame, MeasuresTheRateOverWindowsOfAtLeastOneSecond) {
  FakeClock clock;
  FrameEncoder enc(kStreamJpegQuality, clock);
  for (int call = 1; call <= 19; ++call) {
    clock.advance(std::chrono::milliseconds(50));
    Result<EncodedFrame> r = encode_frame(enc, solid_frame(8, 8));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->source_fps, 0.0f) << call;
    if (call == 10) {  // a failure in between is not counted
      CapturedFrame bad = solid_frame(8, 8);
      bad.height = 0;
      EXPECT_FALSE(encode_frame(enc, std::move(bad)).ok());
    }
  }
  clock.advance(std::chrono::milliseconds(50));
  Result<EncodedFrame> r = encode_frame(enc, solid_frame(8, 8));
  ASSERT_TRUE(r.ok());
  EXPECT_FLOAT_EQ(r->source_fps, 20.0f);
  EXPECT_EQ(enc.frames_in_window(), 0u);
  EXPECT_EQ(enc.fps_window_start(), clock.now());
  EXPECT_EQ(r->process_ms, 0.0f);  // the fake clock did not move during the call
}

}  // namespace
}  // namespace nuvok
