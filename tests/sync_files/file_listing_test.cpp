#include "sync_files/file_listing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>

#include <map>
#include <set>

#include "common/sha256.h"
#include "sync_files/file_commands.h"
#include "temp_dir.h"

namespace nuvok {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

const std::string kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Counts how often each file content was hashed.
struct CountingHasher {
  std::atomic<int> calls = 0;
  FileHasher fn() {
    return [this](int fd) {
      ++calls;
      return sha256_fd_hex(fd);
    };
  }
};

std::set<std::string> ids(const std::vector<FileEntry>& entries) {
  std::set<std::string> out;
  for (const auto& e : entries) out.insert(e.id);
  return out;
}

class Listing : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* rel : {"a.txt", "sub/b.txt", "sub/deep/c.txt", "docs/.nuvok-trash/kept.txt", ".nuvok-trash/old.txt"}) {
      write_file(root / rel, rel);
    }
    write_file(root / "empty.bin", "");
    // Reserved names at every depth, inside the trash too.
    for (const char* rel : {"Nu-Vok (do not delete).txt", ".nuvok-index.json", ".nuvok-index.json.tmp",
                            "big.iso.nuvok-part", "sub/x.nuvok-part", "sub/deep/.nuvok-index.json",
                            ".nuvok-trash/y.nuvok-part"}) {
      write_file(root / rel, "reserved");
    }
    write_file(d / "outside/o.txt", "o");
    fs::create_symlink(root / "a.txt", root / "link.txt");
    fs::create_directory_symlink(d / "outside", root / "outlink");
    ::mkfifo((root / "pipe").c_str(), 0600);
  }
  TempDir d;
  fs::path root = d / "sync";
  HashCacheState cache;
};

TEST_F(Listing, ListsRegularFilesOnlyAndSkipsReservedNamesLinksAndTrash) {
  auto entries = list_folder(cache, root.string(), false);
  EXPECT_EQ(ids(entries), (std::set<std::string>{"a.txt", "sub/b.txt", "sub/deep/c.txt", "docs/.nuvok-trash/kept.txt",
                                                 "empty.bin"}));
  auto with_trash = list_folder(cache, root.string(), true);
  EXPECT_EQ(ids(with_trash).count(".nuvok-trash/old.txt"), 1u);
  EXPECT_EQ(ids(with_trash).count(".nuvok-trash/y.nuvok-part"), 0u);
  for (const auto& e : with_trash) {
    if (e.id == "empty.bin") {
      EXPECT_EQ(e.size, 0u);
      EXPECT_EQ(e.hash, kEmptyHash);
    }
    if (e.id == "sub/deep/c.txt") {
      EXPECT_EQ(e.name, "c.txt");
      EXPECT_EQ(e.hash, sha256_hex("sub/deep/c.txt"));
    }
  }
}

TEST_F(Listing, EntryJsonAndTimes) {
  testing::set_mtime(root / "a.txt", 1740816942, 500000000);
  auto entries = list_folder(cache, root.string(), false);
  for (const auto& e : entries) {
    if (e.id != "a.txt") continue;
    EXPECT_EQ(file_entry_json(e).dump(), "{\"hash\":\"" + sha256_hex("a.txt") +
                                             "\",\"id\":\"a.txt\",\"name\":\"a.txt\",\"size\":5,\"updatedAt\":\"2025-03-01T08:15:42.500+00:00\"}");
  }
}

TEST_F(Listing, MissingFolderOrFileGivesEmptyList) {
  EXPECT_TRUE(list_folder(cache, (d / "missing").string(), false).empty());
  EXPECT_TRUE(list_folder(cache, (root / "a.txt").string(), false).empty());
  EXPECT_FALSE(fs::exists(d / "missing"));
  auto reply = get_files(cache, (d / "missing").string(), false);
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->dump(), "[]");
}

TEST_F(Listing, CacheReusesHashesUntilSizeOrTimeChanges) {
  CountingHasher h;
  list_folder(cache, root.string(), false, h.fn());
  EXPECT_EQ(h.calls, 5);
  list_folder(cache, root.string(), false, h.fn());
  EXPECT_EQ(h.calls, 5);
  testing::set_mtime(root / "a.txt", 2000000000, 0);
  auto entries = list_folder(cache, root.string(), false, h.fn());
  EXPECT_EQ(h.calls, 6);
  // hash_file always hashes afresh.
  auto one = hash_file(cache, root.string(), "sub/b.txt", h.fn());
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(*one, sha256_hex("sub/b.txt"));
  EXPECT_EQ(h.calls, 7);
}

TEST_F(Listing, AFolderOfManyNewFilesIsHashedInFullLeavingOutWhatCannotBeRead) {
  // Enough files in one folder to be hashed on several threads.
  std::set<std::string> readable;
  for (int i = 0; i < 200; ++i) {
    const std::string rel = "many/f" + std::to_string(i) + ".txt";
    write_file(root / rel, (i % 50 == 7 ? "bad " : "good ") + rel);
    if (i % 50 != 7) readable.insert(rel);
  }
  CountingHasher counted;
  const FileHasher counting = counted.fn();
  const FileHasher refusing = [&](int fd) -> Result<std::string> {
    char first = 0;
    if (::pread(fd, &first, 1, 0) == 1 && first == 'b') return make_error("unreadable");
    return counting(fd);
  };
  auto entries = list_folder(cache, root.string(), false, refusing);
  std::set<std::string> many;
  for (const auto& e : entries) {
    if (!e.id.starts_with("many/")) continue;
    many.insert(e.id);
    EXPECT_EQ(e.hash, sha256_hex("good " + e.id)) << e.id;
  }
  EXPECT_EQ(many, readable);
  // The hashes taken are cached; the files left out are tried again next time.
  const int first = counted.calls;
  list_folder(cache, root.string(), false, refusing);
  EXPECT_EQ(counted.calls, first);
}

TEST_F(Listing, PruningDropsUnseenFilesButKeepsUnvisitedTrash) {
  list_folder(cache, root.string(), true);
  const std::string prefix = root.string() + "/";
  ASSERT_TRUE(cache.entries.contains(prefix + ".nuvok-trash/old.txt"));
  cache.entries["/elsewhere/x"] = HashCacheEntry{"h", 1, 1};
  fs::remove(root / "sub/b.txt");
  list_folder(cache, root.string(), false);
  EXPECT_FALSE(cache.entries.contains(prefix + "sub/b.txt"));
  EXPECT_TRUE(cache.entries.contains(prefix + ".nuvok-trash/old.txt"));
  EXPECT_TRUE(cache.entries.contains("/elsewhere/x"));
  // The same folder given with a trailing separator keys the same entries.
  list_folder(cache, prefix, true);
  EXPECT_TRUE(cache.entries.contains(prefix + "a.txt"));
  fs::remove(root / ".nuvok-trash/old.txt");
  list_folder(cache, root.string(), true);
  EXPECT_FALSE(cache.entries.contains(prefix + ".nuvok-trash/old.txt"));
}

TEST_F(Listing, HashFileRepliesNullForNonFilesAndRefusesTraversal) {
  for (const char* rel : {"sub", "missing.txt", "pipe", "link.txt"}) {
    auto r = hash_file(cache, root.string(), rel);
    ASSERT_TRUE(r.ok()) << rel;
    EXPECT_TRUE(r->is_null()) << rel;
  }
  auto bad = hash_file(cache, root.string(), "../outside/o.txt");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Path traversal detected");
  auto out = hash_file(cache, root.string(), "outlink/o.txt");
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "Path traversal detected");
}

TEST_F(Listing, HashFileStoresOnlyWhenTheFileStayedTheSame) {
  auto r = hash_file(cache, root.string(), "a.txt");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(cache.entries.at((root / "a.txt").string()).hash, sha256_hex("a.txt"));
  // A file written to while it is hashed keeps no entry.
  FileHasher racing = [&](int fd) {
    write_file(root / "empty.bin", "grown while hashed");
    return sha256_fd_hex(fd);
  };
  r = hash_file(cache, root.string(), "empty.bin", racing);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(cache.entries.contains((root / "empty.bin").string()));
}

TEST_F(Listing, RenameMovesTheCacheEntry) {
  list_folder(cache, root.string(), false);
  const std::string from = (root / "sub/b.txt").string();
  const HashCacheEntry before = cache.entries.at(from);
  auto r = rename_file(cache, root.string(), "sub/b.txt", "moved/b2.txt");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, true);
  EXPECT_FALSE(cache.entries.contains(from));
  EXPECT_EQ(cache.entries.at((root / "moved/b2.txt").string()).hash, before.hash);
}

}  // namespace
}  // namespace nuvok
