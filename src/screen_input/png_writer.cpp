#include "screen_input/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <string>

namespace nuvok {
namespace {

struct WriteContext {
  std::vector<uint8_t>* out;
  std::string error;
};

void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* ctx = static_cast<WriteContext*>(png_get_io_ptr(png));
  ctx->out->insert(ctx->out->end(), data, data + length);
}

void on_flush(png_structp) {}

void on_error(png_structp png, png_const_charp message) {
  auto* ctx = static_cast<WriteContext*>(png_get_error_ptr(png));
  ctx->error = message ? message : "PNG encoding failed";
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

}  // namespace

Result<std::vector<uint8_t>> encode_png(const CapturedFrame& frame) {
  const uint64_t expected = uint64_t(frame.width) * frame.height * 4;
  if (frame.width == 0 || frame.height == 0) return make_error("PNG image must not be empty");
  if (frame.pixels.size() != expected) {
    return make_error("PNG input has the wrong length: expected " + std::to_string(expected) + " bytes, got " +
                      std::to_string(frame.pixels.size()));
  }
  std::vector<uint8_t> out;
  out.reserve(frame.pixels.size() / 4);
  WriteContext ctx{&out, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, on_error, on_warning);
  if (!png) return make_error("PNG encoder could not be created");
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> row(std::size_t(frame.width) * 4);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return make_error("PNG encoder could not be created");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return make_error(ctx.error);
  }
  png_set_write_fn(png, &ctx, on_write, on_flush);
  png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t stride = std::size_t(frame.width) * 4;
  for (uint32_t y = 0; y < frame.height; ++y) {
    const uint8_t* src = frame.pixels.data() + y * stride;
    if (frame.format == PixelFormat::Rgba) {
      png_write_row(png, const_cast<png_bytep>(src));
      continue;
    }
    for (std::size_t i = 0; i < stride; i += 4) {
      row[i] = src[i + 2];
      row[i + 1] = src[i + 1];
      row[i + 2] = src[i];
      row[i + 3] = 255;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace nuvok
