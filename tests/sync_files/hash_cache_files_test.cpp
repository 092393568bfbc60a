#include "sync_files/hash_cache_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <memory>

#include "common/sha256.h"
#include "sync_files/file_listing.h"
#include "sync_files/file_placement.h"
#include "temp_dir.h"

namespace nuvok {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// A program run: a hash cache kept in `keep` and a hasher that counts what it reads.
struct ProgramRun {
  explicit ProgramRun(const fs::path& keep) { keep_hash_cache_in(*cache, keep.string()); }
  std::vector<FileEntry> list(const fs::path& folder) {
    return list_folder(*cache, folder.string(), false, [this](int fd, uint64_t size) {
      ++hashed;
      return sha256_fd_hex(fd, size);
    });
  }
  std::unique_ptr<HashCacheState> cache = std::make_unique<HashCacheState>();
  std::atomic<int> hashed = 0;
};

std::string hash_of(const std::vector<FileEntry>& entries, const std::string& id) {
  for (const FileEntry& e : entries) {
    if (e.id == id) return e.hash;
  }
  return {};
}

class KeptHashes : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 40; ++i) write_file(folder / ("f" + std::to_string(i) + ".txt"), "content " + std::to_string(i));
    write_file(folder / "sub/deep.txt", "deep");
    ProgramRun first(keep);
    first.list(folder);
    EXPECT_EQ(first.hashed, 41);
  }
  // The file that keeps the folder's hashes.
  fs::path kept_file() const {
    HashCacheState probe;
    return HashCacheFiles(probe, keep.string()).file_for(folder.string() + "/");
  }
  TempDir d;
  fs::path folder = d / "sync";
  fs::path keep = d / "cache/hashes";
};

TEST_F(KeptHashes, ARestartHashesNothingThatStayedTheSame) {
  ProgramRun again(keep);
  auto entries = again.list(folder);
  EXPECT_EQ(again.hashed, 0);
  EXPECT_EQ(entries.size(), 41u);
  EXPECT_EQ(hash_of(entries, "sub/deep.txt"), sha256_hex("deep"));
  // Nothing of the cache lies in the folder.
  EXPECT_EQ(hash_of(entries, ".nuvok-hashes"), "");
  EXPECT_TRUE(fs::exists(kept_file()));
}

TEST_F(KeptHashes, AFileChangedWhileTheProgramWasAwayIsHashedAgain) {
  struct timespec times[2];
  struct stat st;
  ASSERT_EQ(::stat((folder / "f1.txt").c_str(), &st), 0);
  times[0] = st.st_atim;
  times[1] = st.st_mtim;
  // An edit of the same size, its time put back: only the inode tells (a save by a rename).
  write_file(folder / "f1.new", "CONTENT 1");
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "f1.new").c_str(), times, 0), 0);
  fs::rename(folder / "f1.new", folder / "f1.txt");
  write_file(folder / "f2.txt", "a longer content 2");  // another size
  fs::remove(folder / "f3.txt");
  write_file(folder / "new.txt", "new");

  ProgramRun again(keep);
  auto entries = again.list(folder);
  EXPECT_EQ(again.hashed, 3);
  EXPECT_EQ(hash_of(entries, "f1.txt"), sha256_hex("CONTENT 1"));
  EXPECT_EQ(hash_of(entries, "f2.txt"), sha256_hex("a longer content 2"));
  EXPECT_EQ(hash_of(entries, "f3.txt"), "");
  // The removed file's entry is dropped from what is kept too.
  again.cache.reset();
  ProgramRun third(keep);
  third.list(folder);
  EXPECT_EQ(third.hashed, 0);
  EXPECT_FALSE(third.cache->entries.contains(folder.string() + "/f3.txt"));
}

TEST_F(KeptHashes, ADamagedShortOrForeignFileIsIgnored) {
  std::ifstream in(kept_file(), std::ios::binary);
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(good.size(), 100u);
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x40;
  // Another folder's file under this folder's name.
  TempDir other;
  write_file(other / "f1.txt", "other");
  {
    ProgramRun elsewhere(keep);
    elsewhere.list(other.path());
  }
  std::ifstream foreign_in(HashCacheFiles(*std::make_unique<HashCacheState>(), keep.string()).file_for(other.path().string() + "/"),
                           std::ios::binary);
  const std::string foreign((std::istreambuf_iterator<char>(foreign_in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(foreign.empty());

  const std::pair<const char*, std::string> cases[] = {
      {"a byte changed", flipped},
      {"cut short", good.substr(0, good.size() - 7)},
      {"empty", ""},
      {"not ours at all", std::string(4096, 'x')},
      {"another folder's", foreign},
  };
  for (const auto& [name, bytes] : cases) {
    std::ofstream(kept_file(), std::ios::binary | std::ios::trunc) << bytes;
    ProgramRun again(keep);
    auto entries = again.list(folder);
    EXPECT_EQ(again.hashed, 41) << name;
    EXPECT_EQ(hash_of(entries, "f7.txt"), sha256_hex("content 7")) << name;
  }
  // The last run wrote a sound file again.
  ProgramRun after(keep);
  after.list(folder);
  EXPECT_EQ(after.hashed, 0);
}

TEST_F(KeptHashes, APlacedDownloadIsNotHashedAgain) {
  write_file(folder / "got.txt.part", "downloaded");
  {
    ProgramRun run(keep);
    run.list(folder);
    run.hashed = 0;
    Placement p;
    p.folder = folder.string();
    p.target = "got.txt";
    p.part = "got.txt.part";
    p.hash = sha256_hex("downloaded");
    auto placed = place_file(*run.cache, p);
    ASSERT_TRUE(placed) << placed.error();
    ASSERT_EQ(placed->outcome, PlaceOutcome::Placed);
    EXPECT_EQ(hash_of(run.list(folder), "got.txt"), sha256_hex("downloaded"));
    EXPECT_EQ(run.hashed, 0);
  }
  ProgramRun again(keep);
  again.list(folder);
  EXPECT_EQ(again.hashed, 0);
}

// Listings key the folder as it is given: a placement through another path
// to it (a link) remembers nothing no listing of the folder would drop.
TEST(KeptHashesPlace, APlacementThroughALinkedFolderPathRemembersNothing) {
  TempDir d;
  write_file(d / "real/got.txt.part", "downloaded");
  fs::create_directory_symlink(d / "real", d / "linked");
  HashCacheState cache;
  Placement p;
  p.folder = (d / "linked").string();
  p.target = "got.txt";
  p.part = "got.txt.part";
  p.hash = sha256_hex("downloaded");
  auto placed = place_file(cache, p);
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(placed->outcome, PlaceOutcome::Placed);
  EXPECT_TRUE(cache.entries.empty());
}

// A synced home folder holds the program's cache: keeping the folder's hashes
// there would change the folder at every write.
TEST(KeptHashesPlace, NothingIsKeptInsideTheFolderItself) {
  TempDir d;
  const fs::path home = d / "home";
  write_file(home / "a.txt", "a");
  const fs::path keep = home / ".cache/nuvok/hashes";
  {
    ProgramRun run(keep);
    run.list(home);
  }
  EXPECT_FALSE(fs::exists(keep));
  ProgramRun again(keep);
  auto entries = again.list(home);
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_EQ(again.hashed, 1);
}

}  // namespace
}  // namespace nuvok
