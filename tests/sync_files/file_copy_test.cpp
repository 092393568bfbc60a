#include "sync_files/file_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace nuvok {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(UniqueDestination, NumbersTakenNamesAfterTheStem) {
  TempDir d;
  struct Case {
    std::string name;
    std::vector<std::string> taken;
    std::string expected;
  };
  const Case cases[] = {
      {"report.pdf", {}, "report.pdf"},
      {"report.pdf", {"report.pdf", "report (1).pdf"}, "report (2).pdf"},
      {"a.tar.gz", {"a.tar.gz"}, "a.tar (1).gz"},
      {".env", {".env"}, ".env (1)"},
      {"notes.", {"notes."}, "notes (1)."},
      {"plain", {"plain"}, "plain (1)"},
  };
  int i = 0;
  for (const auto& c : cases) {
    fs::path folder = d / ("case" + std::to_string(i++));
    fs::create_directories(folder);
    for (const auto& t : c.taken) write_file(folder / t, "x");
    auto got = unique_destination(folder, c.name);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, folder / c.expected) << c.name;
    // The name is reserved at once.
    EXPECT_TRUE(fs::exists(*got));
    for (const auto& t : c.taken) EXPECT_EQ(read_file(folder / t), "x");
  }
}

TEST(UniqueDestination, DanglingLinkAndUnreadableNamesCountAsTaken) {
  TempDir d;
  fs::create_symlink(d / "nowhere", d / "a.txt");
  auto got = unique_destination(d.path(), "a.txt");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, d / "a (1).txt");
  EXPECT_FALSE(fs::exists(d / "nowhere"));
}

TEST(UniqueDestination, NoneWhenAllNumberedNamesAreTaken) {
  TempDir d;
  write_file(d / "x", "");
  for (int n = 1; n <= 999; ++n) write_file(d / ("x (" + std::to_string(n) + ")"), "");
  EXPECT_FALSE(unique_destination(d.path(), "x"));
}

TEST(UniqueDestination, ConcurrentCallersNeverShareAName) {
  TempDir d;
  std::vector<fs::path> got(16);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] { got[i] = unique_destination(d.path(), "f.txt").value_or(""); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<fs::path>(got.begin(), got.end()).size(), got.size());
}

TEST(CopyFolderRecursive, CopiesTreeWithFreshTimesAndSkipsSpecialFiles) {
  TempDir d;
  write_file(d / "src/a.txt", "alpha");
  write_file(d / "src/sub/b.txt", "beta");
  testing::set_mtime(d / "src/a.txt", 1000, 0);
  fs::create_symlink(d / "src/a.txt", d / "src/link.txt");
  ASSERT_EQ(::mkfifo((d / "src/pipe").c_str(), 0600), 0);

  Status s = copy_folder_recursive(d / "src", d / "out/deep/copy");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(read_file(d / "out/deep/copy/a.txt"), "alpha");
  EXPECT_EQ(read_file(d / "out/deep/copy/sub/b.txt"), "beta");
  EXPECT_EQ(read_file(d / "out/deep/copy/link.txt"), "alpha");
  EXPECT_FALSE(fs::is_symlink(d / "out/deep/copy/link.txt"));
  EXPECT_FALSE(fs::exists(d / "out/deep/copy/pipe"));
  struct stat st;
  ASSERT_EQ(::stat((d / "out/deep/copy/a.txt").c_str(), &st), 0);
  EXPECT_GT(st.st_mtim.tv_sec, 1000 + 3600);
  // No temporary file is left behind.
  for (auto& e : fs::recursive_directory_iterator(d / "out")) EXPECT_EQ(e.path().string().find(".nuvok-part"), std::string::npos);
}

TEST(CopyFolderRecursive, FolderCopiedIntoItsOwnSubfolderTerminates) {
  TempDir d;
  write_file(d / "src/a.txt", "a");
  write_file(d / "src/inner/b.txt", "b");
  Status s = copy_folder_recursive(d / "src", d / "src/inner/copy");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(read_file(d / "src/inner/copy/a.txt"), "a");
  EXPECT_EQ(read_file(d / "src/inner/copy/inner/b.txt"), "b");
  EXPECT_FALSE(fs::exists(d / "src/inner/copy/inner/copy"));
}

// A folder sent from the file manager that holds links to a folder, to a FIFO
// and to nowhere, and a FIFO of its own.
TEST(CopyFolderRecursive, LinksOtherThanToFilesAreCopiedAsLinksAndFifosNeverBlock) {
  TempDir d;
  write_file(d / "other/x.txt", "x");
  write_file(d / "src/a.txt", "a");
  ASSERT_EQ(::mkfifo((d / "src/pipe").c_str(), 0600), 0);
  fs::create_directory_symlink(d / "other", d / "src/dirlink");
  fs::create_symlink(d / "src/pipe", d / "src/pipelink");
  fs::create_symlink("nowhere", d / "src/dangling");
  auto copied = copy_entry_into(d / "src", d / "target");
  ASSERT_TRUE(copied.ok()) << copied.error();
  const fs::path out = d / "target/src";
  EXPECT_EQ(read_file(out / "a.txt"), "a");
  EXPECT_EQ(fs::read_symlink(out / "dirlink"), d / "other");
  EXPECT_EQ(fs::read_symlink(out / "pipelink"), d / "src/pipe");
  EXPECT_EQ(fs::read_symlink(out / "dangling"), "nowhere");
  EXPECT_FALSE(fs::exists(fs::symlink_status(out / "pipe")));
}

// A copy that cannot be finished (here: a tree deeper than any a person keeps)
// leaves nothing of itself behind.
TEST(CopyFolderRecursive, AFailedCopyLeavesNoHalfCopiedFolder) {
  TempDir d;
  write_file(d / "src/a.txt", "a");
  testing::make_deep_tree(d / "src/deep", 1100, "bottom.txt");
  fs::create_directories(d / "target");
  auto copied = copy_entry_into(d / "src", d / "target");
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.error(), "folders nested more than 1000 deep are not copied");
  EXPECT_TRUE(fs::is_empty(d / "target"));
  // An existing folder copied into keeps what it held.
  write_file(d / "kept/old.txt", "old");
  EXPECT_FALSE(copy_folder_recursive(d / "src", d / "kept").ok());
  EXPECT_EQ(read_file(d / "kept/old.txt"), "old");
  testing::remove_deep_tree(d / "src/deep", "bottom.txt");
  fs::remove_all(d / "kept");
}

TEST(CopyEntryInto, ReservedFileAndFolderNamesAreFilledIn) {
  TempDir d;
  write_file(d / "in/report.pdf", "new");
  write_file(d / "target/report.pdf", "old");
  write_file(d / "tree/x.txt", "x");
  fs::create_directories(d / "target/tree");
  auto file = copy_entry_into(d / "in/report.pdf", d / "target");
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(*file, d / "target/report (1).pdf");
  EXPECT_EQ(read_file(d / "target/report (1).pdf"), "new");
  EXPECT_EQ(read_file(d / "target/report.pdf"), "old");
  auto folder = copy_entry_into(d / "tree", d / "target");
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(*folder, d / "target/tree (1)");
  EXPECT_EQ(read_file(d / "target/tree (1)/x.txt"), "x");
  // A reservation made for a file gives way to a folder copy.
  auto reserved = unique_destination(d / "target", "later");
  ASSERT_TRUE(reserved);
  ASSERT_TRUE(copy_folder_recursive(d / "tree", *reserved).ok());
  EXPECT_EQ(read_file(*reserved / "x.txt"), "x");
}

TEST(TouchModifiedTime, SetsNowOnFilesAndIgnoresEverythingElse) {
  TempDir d;
  write_file(d / "f", "x");
  testing::set_mtime(d / "f", 1000, 0);
  touch_modified_time(d / "f");
  struct stat st;
  ASSERT_EQ(::stat((d / "f").c_str(), &st), 0);
  EXPECT_GT(st.st_mtim.tv_sec, 1000 + 3600);
  fs::create_directories(d / "dir");
  testing::set_mtime(d / "dir", 1000, 0);
  touch_modified_time(d / "dir");
  touch_modified_time(d / "missing");
  ASSERT_EQ(::stat((d / "dir").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000);
  EXPECT_FALSE(fs::exists(d / "missing"));
}

TEST(SanitizeFolderName, ReplacesReservedCharactersAndDotNames) {
  EXPECT_EQ(sanitize_folder_name("a:b/c?"), "a_b_c_");
  EXPECT_EQ(sanitize_folder_name("\"*<>\\|"), "______");
  EXPECT_EQ(sanitize_folder_name("éé x.y"), "éé x.y");
  EXPECT_EQ(sanitize_folder_name(""), "_");
  EXPECT_EQ(sanitize_folder_name("."), "_");
  EXPECT_EQ(sanitize_folder_name(".."), "_");
  EXPECT_EQ(sanitize_folder_name("..."), "...");
}

}  // namespace
}  // namespace nuvok
