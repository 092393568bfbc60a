#include "screen_input/jpeg_writer.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <string>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace nuvok {
namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  std::string text;
};

void on_error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  char buf[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, buf);
  err->text = buf;
  std::longjmp(err->jump, 1);
}

void on_output_message(j_common_ptr) {}  // warnings are not printed

struct VectorDestination {
  jpeg_destination_mgr pub;
  std::vector<uint8_t>* out = nullptr;
  std::size_t initial = 0;
};

void dest_init(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  d->out->resize(d->initial);
  d->pub.next_output_byte = d->out->data();
  d->pub.free_in_buffer = d->out->size();
}

boolean dest_grow(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  const std::size_t used = d->out->size();
  d->out->resize(used * 2);
  d->pub.next_output_byte = d->out->data() + used;
  d->pub.free_in_buffer = d->out->size() - used;
  return TRUE;
}

void dest_term(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  d->out->resize(d->out->size() - d->pub.free_in_buffer);
}

}  // namespace

struct JpegWriter::Impl {
  jpeg_compress_struct cinfo{};
  ErrorManager err{};
  VectorDestination dest{};
  std::vector<JSAMPROW> rows;
  std::vector<uint8_t> out;
  std::size_t last_size = 0;
  bool open = false;  // between begin() and finish()
};

JpegWriter::JpegWriter(int quality) : quality_(quality < 1 ? 1 : (quality > 100 ? 100 : quality)) {}

JpegWriter::~JpegWriter() {
  if (impl_) jpeg_destroy_compress(&impl_->cinfo);
}

Result<std::vector<uint8_t>> JpegWriter::encode(const uint8_t* pixels, std::size_t length, uint32_t width,
                                                uint32_t height, PixelFormat format) {
  const uint64_t expected = uint64_t(width) * uint64_t(height) * 4;
  if (uint64_t(length) != expected) {
    return make_error("JPEG input has the wrong length: expected " + std::to_string(expected) + " bytes for " +
                      std::to_string(width) + "x" + std::to_string(height) + ", got " + std::to_string(length));
  }
  if (Status s = begin(width, height, format); !s) return make_error(s.error());
  if (Status s = write_rows(pixels, height); !s) return make_error(s.error());
  return finish();
}

Status JpegWriter::begin(uint32_t width, uint32_t height, PixelFormat format) {
  if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
    return make_error("JPEG image too large: " + std::to_string(width) + "x" + std::to_string(height));
  }
  if (!impl_) {
    impl_ = std::make_unique<Impl>();
    impl_->cinfo.err = jpeg_std_error(&impl_->err.pub);
    impl_->err.pub.error_exit = on_error_exit;
    impl_->err.pub.output_message = on_output_message;
    if (setjmp(impl_->err.jump)) {
      std::string text = impl_->err.text;
      impl_.reset();  // nothing was created
      return make_error(text);
    }
    jpeg_create_compress(&impl_->cinfo);
    impl_->dest.pub.init_destination = dest_init;
    impl_->dest.pub.empty_output_buffer = dest_grow;
    impl_->dest.pub.term_destination = dest_term;
    impl_->cinfo.dest = &impl_->dest.pub;
  }
  if (impl_->open) jpeg_abort_compress(&impl_->cinfo);  // an earlier image left unfinished
  impl_->open = false;
  impl_->out = {};
  impl_->dest.out = &impl_->out;
  impl_->dest.initial = std::max<std::size_t>(64 * 1024, impl_->last_size + impl_->last_size / 4);
  if (setjmp(impl_->err.jump)) {  // members only below: locals may be clobbered
    jpeg_abort_compress(&impl_->cinfo);
    return make_error(impl_->err.text);
  }
  impl_->cinfo.image_width = width;
  impl_->cinfo.image_height = height;
  impl_->cinfo.input_components = 4;
  impl_->cinfo.in_color_space = format == PixelFormat::Bgrx ? JCS_EXT_BGRX : JCS_EXT_RGBX;
  jpeg_set_defaults(&impl_->cinfo);  // YCbCr, 2x2 luma, 1x1 chroma, Annex K tables, JFIF 1.01
  jpeg_set_quality(&impl_->cinfo, quality_, TRUE);
  impl_->cinfo.write_JFIF_header = TRUE;
  impl_->cinfo.JFIF_major_version = 1;
  impl_->cinfo.JFIF_minor_version = 1;
  impl_->cinfo.density_unit = 1;  // dots per inch
  impl_->cinfo.X_density = 72;
  impl_->cinfo.Y_density = 72;
  impl_->cinfo.write_Adobe_marker = FALSE;
  impl_->cinfo.optimize_coding = FALSE;
  impl_->cinfo.restart_interval = 0;
  impl_->cinfo.restart_in_rows = 0;
  jpeg_start_compress(&impl_->cinfo, TRUE);
  impl_->open = true;
  return {};
}

Status JpegWriter::write_rows(const uint8_t* pixels, uint32_t count) {
  if (!impl_ || !impl_->open) return make_error("JPEG rows written without an image begun");
  const uint32_t left = impl_->cinfo.image_height - impl_->cinfo.next_scanline;
  if (count > left) return make_error("JPEG image has only " + std::to_string(left) + " rows left, got " + std::to_string(count));
  impl_->rows.resize(count);
  const std::size_t stride = std::size_t(impl_->cinfo.image_width) * 4;
  for (uint32_t y = 0; y < count; ++y) impl_->rows[y] = const_cast<JSAMPROW>(pixels + y * stride);
  if (setjmp(impl_->err.jump)) {  // members only below: locals may be clobbered
    jpeg_abort_compress(&impl_->cinfo);
    impl_->open = false;
    return make_error(impl_->err.text);
  }
  JDIMENSION done = 0;
  while (done < count) done += jpeg_write_scanlines(&impl_->cinfo, impl_->rows.data() + done, count - done);
  return {};
}

Result<std::vector<uint8_t>> JpegWriter::finish() {
  if (!impl_ || !impl_->open) return make_error("JPEG image finished without being begun");
  if (impl_->cinfo.next_scanline < impl_->cinfo.image_height) {
    jpeg_abort_compress(&impl_->cinfo);
    impl_->open = false;
    return make_error("JPEG image finished with rows missing");
  }
  if (setjmp(impl_->err.jump)) {  // members only below: locals may be clobbered
    jpeg_abort_compress(&impl_->cinfo);
    impl_->open = false;
    return make_error(impl_->err.text);
  }
  jpeg_finish_compress(&impl_->cinfo);
  impl_->open = false;
  impl_->last_size = impl_->out.size();
  return std::move(impl_->out);
}

}  // namespace nuvok
