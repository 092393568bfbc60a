// Baseline JFIF JPEG encoding of 4-byte pixels (the fourth byte is ignored):
// 4:2:0, standard Huffman tables, 72 dpi, no restart markers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/result.h"
#include "screen_input/captured_frame.h"

namespace nuvok {

class JpegWriter {
 public:
  explicit JpegWriter(int quality);  // taken as 1..100
  ~JpegWriter();
  JpegWriter(const JpegWriter&) = delete;
  JpegWriter& operator=(const JpegWriter&) = delete;

  int quality() const { return quality_; }
  // `length` must be exactly width*height*4.
  Result<std::vector<uint8_t>> encode(const uint8_t* pixels, std::size_t length, uint32_t width, uint32_t height,
                                      PixelFormat format);

  // The same image written in steps, rows top to bottom, so encoding can
  // follow rows as they are produced: begin, write_rows until every row is
  // written, finish. A failed step ends the image.
  Status begin(uint32_t width, uint32_t height, PixelFormat format);
  Status write_rows(const uint8_t* first_row, uint32_t count);
  Result<std::vector<uint8_t>> finish();

 private:
  struct Impl;
  int quality_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nuvok
