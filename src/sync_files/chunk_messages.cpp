#include "sync_files/chunk_messages.h"

#include <cstring>

#include "common/json_args.h"
#include "sync_files/file_commands.h"
#include "sync_files/file_placement.h"
#include "sync_files/texts.h"

namespace nuvok {
namespace {

constexpr std::size_t kIdSize = 4;
constexpr std::size_t kPrefix = 8;
// Room for the head beside the largest chunk.
constexpr std::size_t kMaxHead = 64 * 1024;
// A batch's reads together ask for at most one largest chunk, so a small
// message cannot ask for an answer of any size; the page's batches carry at
// most 16 requests and 1 MiB, read sizes counted in.
constexpr std::size_t kMaxBatchRequests = 64;
constexpr uint64_t kMaxBatchReadBytes = kMaxChunkSize;

uint32_t u32_at(std::string_view s, std::size_t at) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= uint32_t(static_cast<uint8_t>(s[at + i])) << (8 * i);
  return v;
}

std::vector<uint8_t> answer(uint32_t id, uint8_t kind, const void* payload = nullptr, std::size_t size = 0) {
  std::vector<uint8_t> out(kIdSize + 1 + size);
  for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(id >> (8 * i));
  out[kIdSize] = kind;
  if (size > 0) std::memcpy(out.data() + kIdSize + 1, payload, size);
  return out;
}

std::vector<uint8_t> error(uint32_t id, std::string_view text) {
  return answer(id, chunk_answer::kError, text.data(), text.size());
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// `read_budget`: for a batch, the bytes its reads may still ask for.
std::vector<uint8_t> answer_one(HashCacheState& cache, std::string_view message, uint64_t* read_budget = nullptr);

// Requests gathered while the socket was busy: each answered in turn, all in one message.
std::vector<uint8_t> answer_batch(HashCacheState& cache, std::string_view message) {
  std::vector<std::string_view> items;
  for (std::size_t at = kIdSize; at < message.size();) {
    if (message.size() - at < 4 || u32_at(message, at) > message.size() - at - 4) return error(kBatchId, sync_texts::kChunkBatchBroken);
    const std::size_t size = u32_at(message, at);
    items.push_back(message.substr(at + 4, size));
    at += 4 + size;
  }
  if (items.empty()) return error(kBatchId, sync_texts::kChunkBatchBroken);
  if (items.size() > kMaxBatchRequests) return error(kBatchId, sync_texts::kChunkBatchTooLong);
  uint64_t read_budget = kMaxBatchReadBytes;
  std::vector<uint8_t> out;
  put_u32(out, kBatchId);
  out.push_back(chunk_answer::kBatch);
  for (std::string_view item : items) {
    const std::vector<uint8_t> one = answer_one(cache, item, &read_budget);
    put_u32(out, static_cast<uint32_t>(one.size()));
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

}  // namespace

std::vector<uint8_t> answer_chunk_message(HashCacheState& cache, std::string_view message) {
  if (message.size() >= kIdSize && u32_at(message, 0) == kBatchId) return answer_batch(cache, message);
  return answer_one(cache, message);
}

namespace {

std::vector<uint8_t> answer_one(HashCacheState& cache, std::string_view message, uint64_t* read_budget) {
  if (message.size() < kPrefix) return error(message.size() >= kIdSize ? u32_at(message, 0) : 0, sync_texts::kChunkRequestShort);
  const uint32_t id = u32_at(message, 0);
  const std::size_t head_size = u32_at(message, kIdSize);
  if (head_size > message.size() - kPrefix || head_size > kMaxHead) return error(id, sync_texts::kChunkRequestShort);
  json head = json::parse(message.substr(kPrefix, head_size), nullptr, false);
  if (!head.is_object()) return error(id, sync_texts::kChunkRequestHead);
  const std::string_view data = message.substr(kPrefix + head_size);
  try {
    const auto found = head.find("op");
    const std::string op = found != head.end() && found->is_string() ? found->get<std::string>() : "";
    const Payload args = Payload::from_json(std::move(head));
    if (op == "read") {
      const ArgReader a("read_file_chunk", args);
      const uint64_t size = a.u64("size");
      if (read_budget) {
        if (size > *read_budget) return error(id, sync_texts::kChunkBatchTooLarge);
        *read_budget -= size;
      }
      auto chunk = read_file_chunk_bytes(a.text("folderPath"), a.text("relativePath"), a.u64("offset"), size);
      if (!chunk) return error(id, chunk.error());
      if (!*chunk) return answer(id, chunk_answer::kNone);
      return answer(id, chunk_answer::kBytes, (*chunk)->data(), (*chunk)->size());
    }
    if (op == "write") {
      const ArgReader a("write_file_chunk", args);
      const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
      Status s = write_file_chunk_bytes(a.text("folderPath"), a.text("relativePath"), a.u64("offset"), bytes,
                                        data.size(), a.u64("totalSize"));
      if (!s) return error(id, s.error());
      return answer(id, chunk_answer::kWritten);
    }
    if (op == "place") {
      const ArgReader a("place_file", args);
      Placement p;
      p.folder = a.text("folderPath");
      p.target = a.text("relativePath");
      p.part = a.text("partPath");
      p.hash = a.text("hash");
      p.expected = a.opt_text("expected");
      p.keep = a.opt_text("keepAs");
      p.write = a.opt_boolean("write").value_or(false);
      if (p.write) {
        p.data = reinterpret_cast<const uint8_t*>(data.data());
        p.size = data.size();
      }
      auto placed = place_file(cache, p);
      if (!placed) return error(id, placed.error());
      switch (placed->outcome) {
        case PlaceOutcome::Placed:
          return answer(id, chunk_answer::kPlaced);
        case PlaceOutcome::TargetChanged:
          return answer(id, chunk_answer::kTargetChanged);
        case PlaceOutcome::HashMismatch:
          return answer(id, chunk_answer::kHashMismatch, placed->computed.data(), placed->computed.size());
      }
    }
  } catch (const std::exception& e) {
    return error(id, e.what());
  }
  return error(id, sync_texts::kChunkRequestOp);
}

}  // namespace

LoopbackRoute file_chunk_route(std::shared_ptr<HashCacheState> cache) {
  LoopbackRoute route;
  route.name = kChunkRouteName;
  route.max_message = kPrefix + kMaxHead + kMaxChunkSize;
  route.handle = [cache = std::move(cache)](std::string_view message) { return answer_chunk_message(*cache, message); };
  return route;
}

}  // namespace nuvok
