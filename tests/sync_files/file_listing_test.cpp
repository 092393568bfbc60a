#include "sync_files/file_listing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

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
    return [this](int fd, uint64_t size) {
      ++calls;
      return sha256_fd_hex(fd, size);
    };
  }
};

// Runs `fn` on a thread of its own with a stack of `size` bytes.
void run_with_stack(std::size_t size, const std::function<void()>& fn) {
  pthread_attr_t attr;
  ASSERT_EQ(::pthread_attr_init(&attr), 0);
  ASSERT_EQ(::pthread_attr_setstacksize(&attr, size), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(::pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&fn)), 0);
  ::pthread_attr_destroy(&attr);
  ::pthread_join(thread, nullptr);
}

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
  const FileHasher refusing = [&](int fd, uint64_t size) -> Result<std::string> {
    char first = 0;
    if (::pread(fd, &first, 1, 0) == 1 && first == 'b') return make_error("unreadable");
    return counting(fd, size);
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

// Folders are walked on several threads; the listing must still come in one order each time
// (by path), or the same folder looks like a different list to whoever compares two listings.
TEST_F(Listing, ListsInTheSameOrderByPathEachTime) {
  for (int f = 0; f < 60; ++f) {
    for (int i = 0; i < 8; ++i) write_file(root / ("d" + std::to_string(f)) / ("s" + std::to_string(i % 2)) / ("f" + std::to_string(i)), "x");
  }
  auto order = [&] {
    std::vector<std::string> out;
    for (const auto& e : list_folder(cache, root.string(), false)) out.push_back(e.id);
    return out;
  };
  const std::vector<std::string> first = order();
  EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
  for (int run = 0; run < 20; ++run) ASSERT_EQ(order(), first) << "listing " << run;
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
  FileHasher racing = [&](int fd, uint64_t size) {
    write_file(root / "empty.bin", "grown while hashed");
    return sha256_fd_hex(fd, size);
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

// A runaway script (or an unpacked archive) left a tree 10,000 folders deep.
TEST_F(Listing, ATreeTenThousandFoldersDeepIsListedInFull) {
  const int depth = 10000;
  testing::make_deep_tree(root / "deep", depth, "bottom.txt");
  std::vector<FileEntry> entries;
  // On a thread with a small stack: what the walk needs of it must not grow
  // with the depth (the recursive walk took about 400 bytes a level).
  run_with_stack(1 << 20, [&] { entries = list_folder(cache, root.string(), false); });
  std::string bottom = "deep/";
  for (int i = 0; i < depth; ++i) bottom += "d/";
  bottom += "bottom.txt";
  EXPECT_TRUE(ids(entries).contains(bottom));
  EXPECT_TRUE(ids(entries).contains("a.txt"));
  testing::remove_deep_tree(root / "deep", "bottom.txt");
}

// A log, or a download by another program, that grows all the time the folder is listed.
TEST_F(Listing, AFileThatKeepsGrowingIsHashedAsItWasWhenListed) {
  const fs::path log = root / "growing.log";
  write_file(log, std::string(1 << 20, 'x'));
  std::atomic<bool> stop = false, listed = false;
  // Grows it by 64 MiB a millisecond (sparse, so no disk is used), far faster than it can be read.
  std::thread grower([&] {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CLOEXEC);
    for (off_t size = 1 << 20; !stop && size < (off_t(1) << 40); size += 64 << 20) {
      (void)::ftruncate(fd, size);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(fd);
  });
  std::vector<FileEntry> entries;
  std::thread lister([&] {
    entries = list_folder(cache, root.string(), false);
    listed = true;
  });
  for (int i = 0; i < 300 && !listed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const bool answered_while_growing = listed;
  stop = true;
  grower.join();
  lister.join();
  EXPECT_TRUE(answered_while_growing);
  for (const auto& e : entries) {
    if (e.id != "growing.log") continue;
    // The hash is of the first `size` bytes: the listed version as a whole.
    const int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(e.hash, sha256_fd_hex(fd, e.size).value());
    ::close(fd);
  }
}

// A very large sparse file is hashed once; later listings take its hash from the cache.
TEST_F(Listing, AVeryLargeSparseFileIsHashedOnce) {
  {
    const int fd = ::open((root / "disk.img").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_EQ(::ftruncate(fd, off_t(1) << 30), 0);
    ::close(fd);
  }
  CountingHasher counted;
  auto first = list_folder(cache, root.string(), false, counted.fn());
  const int calls = counted.calls;
  auto again = list_folder(cache, root.string(), false, counted.fn());
  EXPECT_EQ(counted.calls, calls);
  EXPECT_TRUE(ids(again).contains("disk.img"));
}

// Names written by a program that does not use UTF-8 (a Latin-1 "café", a stray byte).
TEST_F(Listing, NamesThatAreNotUtf8AreLeftOutWithOneLinePerFolder) {
  write_file(root / "caf\xE9.txt", "latin-1");
  write_file(root / "sub/\xFF\xFE", "stray");
  write_file(root / "sub/also-\xC0\xAF", "overlong");
  write_file(root / "bad-\xED\xA0\x80/inside.txt", "surrogate folder");
  write_file(root / "caf\xC3\xA9 \xF0\x9F\x98\x80.txt", "valid");
  ::testing::internal::CaptureStderr();
  auto entries = list_folder(cache, root.string(), false);
  const std::string log = ::testing::internal::GetCapturedStderr();
  const auto listed = ids(entries);
  EXPECT_TRUE(listed.contains("caf\xC3\xA9 \xF0\x9F\x98\x80.txt"));
  EXPECT_TRUE(listed.contains("sub/b.txt"));
  for (const auto& id : listed) {
    EXPECT_EQ(id.find("caf\xE9"), std::string::npos);
    EXPECT_FALSE(id.starts_with("bad-"));
    EXPECT_FALSE(id.starts_with("sub/\xFF"));
    EXPECT_FALSE(id.starts_with("sub/also-"));
  }
  // One line for the top folder (two names) and one for sub (two names).
  EXPECT_NE(log.find("left out 2 names that are not valid UTF-8 in " + root.string() + "/\n"), std::string::npos) << log;
  EXPECT_NE(log.find("left out 2 names that are not valid UTF-8 in " + root.string() + "/sub/\n"), std::string::npos) << log;
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = log.find("not valid UTF-8", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 2u) << log;
}

}  // namespace
}  // namespace nuvok
