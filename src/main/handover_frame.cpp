#include "main/handover_frame.h"

#include <cstring>

namespace nuvok {
namespace {

constexpr char kTag[4] = {'N', 'V', 'K', '1'};

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

uint32_t get_u32(const std::string& in, std::size_t pos) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(in[pos + i])) << (8 * i);
  return v;
}

}  // namespace

std::string encode_handover(const Handover& h) {
  std::string out(kTag, sizeof kTag);
  put_u32(out, static_cast<uint32_t>(h.args.size() + 1));
  put_u32(out, static_cast<uint32_t>(h.working_folder.size()));
  out += h.working_folder;
  for (const auto& a : h.args) {
    put_u32(out, static_cast<uint32_t>(a.size()));
    out += a;
  }
  return out;
}

DecodeResult decode_handover(const std::string& buffer) {
  const std::size_t n = buffer.size();
  std::size_t check = std::min<std::size_t>(n, sizeof kTag);
  if (std::memcmp(buffer.data(), kTag, check) != 0) return {DecodeState::Invalid, {}, 0};
  if (n < 8) return {DecodeState::NeedMore, {}, 0};
  uint32_t count = get_u32(buffer, 4);
  if (count == 0) return {DecodeState::Invalid, {}, 0};
  if (count > kMaxHandoverFields) return {DecodeState::TooLarge, {}, 0};
  std::size_t pos = 8;
  std::vector<std::string> fields;
  fields.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (pos + 4 > n) return {DecodeState::NeedMore, {}, 0};
    uint32_t len = get_u32(buffer, pos);
    pos += 4;
    if (pos + len > kMaxHandoverBytes) return {DecodeState::TooLarge, {}, 0};
    if (pos + len > n) return {DecodeState::NeedMore, {}, 0};
    fields.emplace_back(buffer.substr(pos, len));
    pos += len;
  }
  Handover h;
  h.working_folder = std::move(fields[0]);
  h.args.assign(std::make_move_iterator(fields.begin() + 1), std::make_move_iterator(fields.end()));
  return {DecodeState::Done, std::move(h), pos};
}

}  // namespace nuvok
