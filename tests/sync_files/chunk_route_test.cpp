#include "sync_files/chunk_route.h"

#include <gtest/gtest.h>

#include <cctype>

#include "sync_files/file_commands.h"
#include "temp_dir.h"

namespace nuvok {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::string text_of(const LoopbackReply& r) { return std::string(r.body.begin(), r.body.end()); }

// Percent-encodes everything but unreserved characters, as the page's URLSearchParams would (or more).
std::string encoded(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

class ChunkRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(d / "outside/secret.txt", "secret");
    fs::create_directories(root);
    fs::create_directory_symlink(d / "outside", root / "out");
  }
  std::string query(const std::string& rel, uint64_t offset, const char* size_name, uint64_t size) const {
    return "folderPath=" + encoded(root.string()) + "&relativePath=" + encoded(rel) +
           "&offset=" + std::to_string(offset) + "&" + size_name + "=" + std::to_string(size);
  }
  LoopbackReply get(const std::string& q) const { return route.handle({"GET", q, {}}); }
  LoopbackReply post(const std::string& q, std::string_view body) const { return route.handle({"POST", q, body}); }

  TempDir d;
  fs::path root = d / "sync folder";
  LoopbackRoute route = file_chunk_route();
};

TEST_F(ChunkRoute, WritesAndReadsRawBytesUnderAnAwkwardName) {
  const std::string rel = "new dir/a+b&c=d %41 ü.bin";
  std::string bytes(70000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  // Second half first: positioned writes in any order.
  EXPECT_EQ(post(query(rel, 65536, "totalSize", bytes.size()), std::string_view(bytes).substr(65536)).status, 204);
  EXPECT_EQ(post(query(rel, 0, "totalSize", bytes.size()), std::string_view(bytes).substr(0, 65536)).status, 204);
  EXPECT_EQ(read_file(root / rel), bytes);

  const LoopbackReply r = get(query(rel, 65530, "size", 65536));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers, (decltype(r.headers){{"Content-Type", "application/octet-stream"}}));
  EXPECT_EQ(text_of(r), bytes.substr(65530));
  // Nothing there: past the end, or no such file.
  EXPECT_EQ(get(query(rel, bytes.size(), "size", 10)).status, 204);
  EXPECT_EQ(get(query("missing.bin", 0, "size", 10)).status, 204);
}

TEST_F(ChunkRoute, KeepsTheFolderChecksOfTheCommands) {
  for (const std::string rel : {"../escape.bin", "out/secret.txt", "/etc/passwd", "a/../../escape.bin"}) {
    const LoopbackReply w = post(query(rel, 0, "totalSize", 1), "x");
    EXPECT_EQ(w.status, 422) << rel;
    const LoopbackReply r = get(query(rel, 0, "size", 6));
    EXPECT_NE(r.status, 200) << rel;
    // The same verdict, word for word, as the command the page would otherwise call.
    auto command = read_file_chunk(root.string(), rel, 0, 6);
    if (!command) {
      EXPECT_EQ(text_of(r), command.error()) << rel;
    }
  }
  EXPECT_EQ(text_of(post(query("../escape.bin", 0, "totalSize", 1), "x")), "Path traversal detected");
  EXPECT_FALSE(fs::exists(d / "escape.bin"));
  EXPECT_EQ(read_file(d / "outside/secret.txt"), "secret");
  write_file(root / "big.bin", "big");
  EXPECT_EQ(text_of(get(query("big.bin", 0, "size", kMaxChunkSize + 1))), "requested chunk size is too large");
}

TEST_F(ChunkRoute, RefusesMissingArgumentsAndOtherMethods) {
  const std::string folder = "folderPath=" + encoded(root.string());
  const std::pair<std::string, std::string> cases[] = {
      {"", "folderPath"},
      {folder + "&offset=0&size=1", "relativePath"},
      {folder + "&relativePath=a&size=1", "offset"},
      {folder + "&relativePath=a&offset=-1&size=1", "offset"},
      {folder + "&relativePath=a&offset=1x&size=1", "offset"},
      {folder + "&relativePath=a&offset=0", "size"},
      {folder + "&relativePath=%zz&offset=0&size=1", "relativePath"},
  };
  for (const auto& [q, missing] : cases) {
    const LoopbackReply r = get(q);
    EXPECT_EQ(r.status, 400) << q;
    EXPECT_EQ(text_of(r), "missing or unreadable chunk argument: " + missing) << q;
  }
  EXPECT_EQ(text_of(post(folder + "&relativePath=a&offset=0&size=1", "x")),
            "missing or unreadable chunk argument: totalSize");
  EXPECT_EQ(route.handle({"PUT", query("a", 0, "totalSize", 1), "x"}).status, 405);
  EXPECT_FALSE(fs::exists(root / "a"));
  EXPECT_EQ(route.max_body, kMaxChunkSize);
}

}  // namespace
}  // namespace nuvok
