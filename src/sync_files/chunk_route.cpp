#include "sync_files/chunk_route.h"

#include <charconv>

#include "sync_files/file_commands.h"
#include "sync_files/texts.h"

namespace nuvok {
namespace {

LoopbackReply text_reply(uint16_t status, std::string_view text) {
  LoopbackReply r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  r.body.assign(text.begin(), text.end());
  return r;
}

struct ChunkArgs {
  std::string folder, relative;
  uint64_t offset = 0, size = 0;
};

std::optional<uint64_t> number(std::string_view query, std::string_view name) {
  const std::optional<std::string> text = query_value(query, name);
  if (!text || text->empty()) return std::nullopt;
  uint64_t n = 0;
  const auto r = std::from_chars(text->data(), text->data() + text->size(), n);
  if (r.ec != std::errc() || r.ptr != text->data() + text->size()) return std::nullopt;
  return n;
}

// Fills `args`, or answers which argument is missing.
std::optional<LoopbackReply> read_args(std::string_view query, std::string_view size_name, ChunkArgs& args) {
  auto folder = query_value(query, "folderPath");
  auto relative = query_value(query, "relativePath");
  auto offset = number(query, "offset");
  auto size = number(query, size_name);
  const char* missing = !folder ? "folderPath" : !relative ? "relativePath" : !offset ? "offset" : nullptr;
  if (!missing && !size) missing = size_name == "size" ? "size" : "totalSize";
  if (missing) return text_reply(400, std::string(sync_texts::kChunkArgumentMissing) + missing);
  args = ChunkArgs{std::move(*folder), std::move(*relative), *offset, *size};
  return std::nullopt;
}

LoopbackReply read_chunk(const LoopbackRequest& request) {
  ChunkArgs a;
  if (auto bad = read_args(request.query, "size", a)) return *bad;
  auto chunk = read_file_chunk_bytes(a.folder, a.relative, a.offset, a.size);
  if (!chunk) return text_reply(422, chunk.error());
  if (!*chunk) return LoopbackReply{204, {}, {}};
  return LoopbackReply{200, {{"Content-Type", "application/octet-stream"}}, std::move(**chunk)};
}

LoopbackReply write_chunk(const LoopbackRequest& request) {
  ChunkArgs a;
  if (auto bad = read_args(request.query, "totalSize", a)) return *bad;
  const auto* data = reinterpret_cast<const uint8_t*>(request.body.data());
  if (Status s = write_file_chunk_bytes(a.folder, a.relative, a.offset, data, request.body.size(), a.size); !s)
    return text_reply(422, s.error());
  return LoopbackReply{204, {}, {}};
}

}  // namespace

LoopbackRoute file_chunk_route() {
  LoopbackRoute route;
  route.name = kChunkRouteName;
  route.max_body = kMaxChunkSize;
  route.handle = [](const LoopbackRequest& request) {
    if (request.method == "GET") return read_chunk(request);
    if (request.method == "POST") return write_chunk(request);
    return text_reply(405, sync_texts::kChunkMethod);
  };
  return route;
}

}  // namespace nuvok
