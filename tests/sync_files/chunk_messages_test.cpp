#include "sync_files/chunk_messages.h"

#include <gtest/gtest.h>

#include "common/sha256.h"
#include "sync_files/file_commands.h"
#include "temp_dir.h"

namespace nuvok {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

std::string request(uint32_t id, const json& head, std::string_view data = {}) {
  const std::string text = head.dump();
  return le32(id) + le32(static_cast<uint32_t>(text.size())) + text + std::string(data);
}

struct Answer {
  uint32_t id;
  int kind;
  std::string payload;
};

Answer parse(const std::vector<uint8_t>& raw) {
  EXPECT_GE(raw.size(), 5u);
  uint32_t id = 0;
  for (int i = 0; i < 4; ++i) id |= uint32_t(raw[i]) << (8 * i);
  return {id, raw[4], std::string(raw.begin() + 5, raw.end())};
}

class ChunkMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(d / "outside/secret.txt", "secret");
    fs::create_directories(root);
    fs::create_directory_symlink(d / "outside", root / "out");
  }
  json read_head(const std::string& rel, uint64_t offset, uint64_t size) const {
    return {{"op", "read"}, {"folderPath", root.string()}, {"relativePath", rel}, {"offset", offset}, {"size", size}};
  }
  json write_head(const std::string& rel, uint64_t offset, uint64_t total) const {
    return {{"op", "write"}, {"folderPath", root.string()}, {"relativePath", rel}, {"offset", offset}, {"totalSize", total}};
  }
  json place_head(const std::string& rel, const std::string& hash, const json& expected, bool write) const {
    return {{"op", "place"}, {"folderPath", root.string()}, {"relativePath", rel}, {"partPath", rel + ".part"},
            {"hash", hash}, {"expected", expected}, {"write", write}};
  }
  Answer send(const std::string& message) { return parse(answer_chunk_message(cache, message)); }

  HashCacheState cache;
  TempDir d;
  fs::path root = d / "sync folder";
};

TEST_F(ChunkMessages, WritesAndReadsRawBytesInAnyOrder) {
  const std::string rel = "new dir/ü name.bin";
  std::string bytes(70000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  const Answer second = send(request(8, write_head(rel, 65536, bytes.size()), std::string_view(bytes).substr(65536)));
  EXPECT_EQ(second.id, 8u);
  EXPECT_EQ(second.kind, chunk_answer::kWritten);
  EXPECT_EQ(send(request(7, write_head(rel, 0, bytes.size()), std::string_view(bytes).substr(0, 65536))).kind,
            chunk_answer::kWritten);
  EXPECT_EQ(read_file(root / rel), bytes);

  const Answer tail = send(request(0xFFFFFFFF, read_head(rel, 65530, 65536)));
  EXPECT_EQ(tail.id, 0xFFFFFFFFu);
  EXPECT_EQ(tail.kind, chunk_answer::kBytes);
  EXPECT_EQ(tail.payload, bytes.substr(65530));
  // No chunk there: past the end, or no such file.
  EXPECT_EQ(send(request(1, read_head(rel, bytes.size(), 10))).kind, chunk_answer::kNone);
  EXPECT_EQ(send(request(1, read_head("missing.bin", 0, 10))).kind, chunk_answer::kNone);
}

TEST_F(ChunkMessages, KeepsTheChecksAndTextsOfTheCommands) {
  for (const std::string rel : {"../escape.bin", "out/secret.txt", "/etc/passwd", "a/../../escape.bin"}) {
    const Answer w = send(request(3, write_head(rel, 0, 1), "x"));
    EXPECT_EQ(w.kind, chunk_answer::kError) << rel;
    EXPECT_EQ(w.payload, "Path traversal detected") << rel;
    const Answer r = send(request(4, read_head(rel, 0, 6)));
    auto command = read_file_chunk(root.string(), rel, 0, 6);
    ASSERT_FALSE(command.ok()) << rel;
    EXPECT_EQ(r.kind, chunk_answer::kError) << rel;
    EXPECT_EQ(r.payload, command.error()) << rel;
  }
  EXPECT_FALSE(fs::exists(d / "escape.bin"));
  EXPECT_EQ(read_file(d / "outside/secret.txt"), "secret");
  write_file(root / "big.bin", "big");
  EXPECT_EQ(send(request(5, read_head("big.bin", 0, kMaxChunkSize + 1))).payload, "requested chunk size is too large");
}

TEST_F(ChunkMessages, AnswersUnreadableRequestsWithAnError) {
  json no_offset = write_head("a", 0, 1);
  no_offset.erase("offset");
  json negative = read_head("a", 0, 1);
  negative["offset"] = -1;
  const std::pair<std::string, std::string> cases[] = {
      {"", "chunk request too short"},
      {le32(9) + le32(100) + "{}", "chunk request too short"},
      {le32(9) + le32(3) + "[1]", "chunk request head is not a JSON object"},
      {le32(9) + le32(3) + "{x}", "chunk request head is not a JSON object"},
      {request(9, {{"op", "delete"}}), "unknown chunk operation"},
      {request(9, {{"op", 1}}), "unknown chunk operation"},
      {request(9, no_offset, "x"), "invalid args `offset` for command `write_file_chunk`: command write_file_chunk missing required key offset"},
      {request(9, negative), ""},
  };
  for (const auto& [message, text] : cases) {
    const Answer a = send(message);
    EXPECT_EQ(a.kind, chunk_answer::kError) << text;
    if (!text.empty()) {
      EXPECT_EQ(a.payload, text);
    }
    if (message.size() >= 4) {
      EXPECT_EQ(a.id, 9u);
    }
  }
  EXPECT_FALSE(fs::exists(root / "a"));
}

std::string batch(const std::vector<std::string>& items) {
  std::string out = le32(kBatchId);
  for (const auto& item : items) out += le32(static_cast<uint32_t>(item.size())) + item;
  return out;
}

std::vector<Answer> parse_batch(const std::vector<uint8_t>& raw) {
  std::vector<Answer> out;
  EXPECT_GE(raw.size(), 5u);
  EXPECT_EQ(raw[4], chunk_answer::kBatch);
  std::size_t at = 5;
  while (at + 4 <= raw.size()) {
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size |= uint32_t(raw[at + i]) << (8 * i);
    out.push_back(parse(std::vector<uint8_t>(raw.begin() + at + 4, raw.begin() + at + 4 + size)));
    at += 4 + size;
  }
  EXPECT_EQ(at, raw.size());
  return out;
}

TEST_F(ChunkMessages, AnswersABatchInOrderInOneMessage) {
  const std::vector<uint8_t> raw = answer_chunk_message(
      cache, batch({request(3, write_head("a.bin", 0, 3), "abc"), request(4, read_head("a.bin", 1, 10)),
                    request(5, read_head("../x", 0, 1)), request(6, read_head("none.bin", 0, 1))}));
  const std::vector<Answer> answers = parse_batch(raw);
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0].id, 3u);
  EXPECT_EQ(answers[0].kind, chunk_answer::kWritten);
  EXPECT_EQ(answers[1].id, 4u);
  EXPECT_EQ(answers[1].payload, "bc");
  EXPECT_EQ(answers[2].id, 5u);
  EXPECT_EQ(answers[2].kind, chunk_answer::kError);
  EXPECT_EQ(answers[3].kind, chunk_answer::kNone);

  // A batch that cannot be taken apart is one error, nothing in it done.
  const std::string item = request(7, write_head("b.bin", 0, 1), "b");
  for (const std::string& broken : {le32(kBatchId), le32(kBatchId) + le32(static_cast<uint32_t>(item.size() + 1)) + item,
                                    le32(kBatchId) + le32(static_cast<uint32_t>(item.size())) + item + "xy"}) {
    const Answer a = send(broken);
    EXPECT_EQ(a.id, kBatchId);
    EXPECT_EQ(a.kind, chunk_answer::kError);
    EXPECT_EQ(a.payload, "chunk batch cannot be taken apart");
  }
  EXPECT_FALSE(fs::exists(root / "b.bin"));
}

// A small message asking for many of the largest chunks at once.
TEST_F(ChunkMessages, BoundsWhatABatchMayAskFor) {
  const fs::path big = root / "big.bin";
  write_file(big, "");
  fs::resize_file(big, 20 << 20);
  std::vector<std::string> greedy;
  for (uint32_t id = 1; id <= 8; ++id) greedy.push_back(request(id, read_head("big.bin", 0, kMaxChunkSize)));
  const std::vector<uint8_t> raw = answer_chunk_message(cache, batch(greedy));
  EXPECT_LT(raw.size(), kMaxChunkSize + 4096);
  const std::vector<Answer> answers = parse_batch(raw);
  ASSERT_EQ(answers.size(), 8u);
  EXPECT_EQ(answers[0].kind, chunk_answer::kBytes);
  EXPECT_EQ(answers[0].payload.size(), kMaxChunkSize);
  for (std::size_t i = 1; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i].id, i + 1);
    EXPECT_EQ(answers[i].kind, chunk_answer::kError);
    EXPECT_EQ(answers[i].payload, "chunk batch asks for too many bytes");
  }

  // The page's largest batches: 16 requests, 1 MiB with the bytes asked for.
  std::vector<std::string> pages;
  for (uint32_t id = 1; id <= 16; ++id) pages.push_back(request(id, read_head("big.bin", id * 65536, 60000)));
  for (const Answer& a : parse_batch(answer_chunk_message(cache, batch(pages)))) {
    EXPECT_EQ(a.kind, chunk_answer::kBytes);
    EXPECT_EQ(a.payload.size(), 60000u);
  }

  // Too many requests: one error, nothing in it done.
  std::vector<std::string> many;
  for (uint32_t id = 1; id <= 65; ++id) many.push_back(request(id, write_head("m" + std::to_string(id), 0, 0)));
  const Answer a = send(batch(many));
  EXPECT_EQ(a.id, kBatchId);
  EXPECT_EQ(a.payload, "chunk batch holds too many requests");
  EXPECT_FALSE(fs::exists(root / "m1"));
}

TEST_F(ChunkMessages, PlacesAVerifiedFileOnlyOverWhatThePullWasDecidedOn) {
  const std::string fresh = "fresh content";
  const std::string h = sha256_hex(fresh);
  const std::string old_hash = sha256_hex("old");
  struct Case {
    const char* name;
    const char* before;  // the target's content beforehand; null: none
    json expected;
    std::string hash;
    int kind;
    std::string payload;
    const char* after;
  };
  const Case cases[] = {
      {"new file", nullptr, nullptr, h, chunk_answer::kPlaced, "", "fresh content"},
      {"replaces the version it was decided on", "old", old_hash, h, chunk_answer::kPlaced, "", "fresh content"},
      {"a file made there meanwhile stays", "user's new file", nullptr, h, chunk_answer::kTargetChanged, "", "user's new file"},
      {"an edit made meanwhile stays", "user's edit", old_hash, h, chunk_answer::kTargetChanged, "", "user's edit"},
      {"a file deleted meanwhile is not made again", nullptr, old_hash, h, chunk_answer::kTargetChanged, "", nullptr},
      {"content not of the version", "old", old_hash, sha256_hex("other"), chunk_answer::kHashMismatch, h, "old"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string rel = "sub dir/f" + std::to_string(n++) + ".txt";
    if (c.before) write_file(root / rel, c.before);
    const Answer a = send(request(11, place_head(rel, c.hash, c.expected, true), fresh));
    EXPECT_EQ(a.id, 11u) << c.name;
    EXPECT_EQ(a.kind, c.kind) << c.name << ": " << a.payload;
    EXPECT_EQ(a.payload, c.payload) << c.name;
    if (c.after) {
      EXPECT_EQ(read_file(root / rel), c.after) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(root / rel)) << c.name;
    }
    // The partial file is gone once placed; otherwise the caller decides what becomes of it.
    EXPECT_EQ(fs::exists(root / (rel + ".part")), c.kind != chunk_answer::kPlaced) << c.name;
  }
}

// The version replaced goes where the page asks, confined to the folder like every path.
TEST_F(ChunkMessages, KeepsTheVersionReplacedWhereAsked) {
  write_file(root / "f.txt", "old");
  json head = place_head("f.txt", sha256_hex("fresh"), sha256_hex("old"), true);
  head["keepAs"] = ".nuvok-trash/f~20250102-030405.txt";
  EXPECT_EQ(send(request(1, head, "fresh")).kind, chunk_answer::kPlaced);
  EXPECT_EQ(read_file(root / "f.txt"), "fresh");
  EXPECT_EQ(read_file(root / ".nuvok-trash/f~20250102-030405.txt"), "old");

  head = place_head("f.txt", sha256_hex("newer"), sha256_hex("fresh"), true);
  head["keepAs"] = "../kept.txt";
  const Answer outside = send(request(2, head, "newer"));
  EXPECT_EQ(outside.kind, chunk_answer::kError);
  EXPECT_EQ(outside.payload, "Path traversal detected");
  EXPECT_EQ(read_file(root / "f.txt"), "fresh");
  EXPECT_FALSE(fs::exists(d / "kept.txt"));
}

TEST_F(ChunkMessages, PlacesAPartialFileWrittenChunkByChunk) {
  const std::string bytes(100000, 'z');
  ASSERT_EQ(send(request(1, write_head("big.bin.part", 0, bytes.size()), std::string_view(bytes).substr(0, 65536))).kind,
            chunk_answer::kWritten);
  ASSERT_EQ(send(request(2, write_head("big.bin.part", 65536, bytes.size()), std::string_view(bytes).substr(65536))).kind,
            chunk_answer::kWritten);
  EXPECT_EQ(send(request(3, place_head("big.bin", sha256_hex(bytes), nullptr, false))).kind, chunk_answer::kPlaced);
  EXPECT_EQ(read_file(root / "big.bin"), bytes);

  const Answer none = send(request(4, place_head("gone.bin", sha256_hex(bytes), nullptr, false)));
  EXPECT_EQ(none.kind, chunk_answer::kError);
  EXPECT_EQ(none.payload, "the partial file is missing");
  for (const std::string rel : {"../escape.bin", "out/secret.txt"}) {
    const Answer a = send(request(5, place_head(rel, sha256_hex("x"), nullptr, true), "x"));
    EXPECT_EQ(a.kind, chunk_answer::kError) << rel;
    EXPECT_EQ(a.payload, "Path traversal detected") << rel;
  }
  json same = place_head("a.bin", sha256_hex("x"), nullptr, true);
  same["partPath"] = "a.bin";
  EXPECT_EQ(send(request(6, same, "x")).payload, "the partial file and its target are the same path");
  json elsewhere = place_head("a.bin", sha256_hex("x"), nullptr, true);
  elsewhere["partPath"] = "sub/a.bin.part";
  EXPECT_EQ(send(request(7, elsewhere, "x")).payload, "the partial file must be in its target's folder");
  EXPECT_FALSE(fs::exists(d / "escape.bin.part"));
  EXPECT_FALSE(fs::exists(root / "a.bin"));
  EXPECT_FALSE(fs::exists(root / "sub"));
  EXPECT_EQ(read_file(d / "outside/secret.txt"), "secret");
}

}  // namespace
}  // namespace nuvok
