#include "sync_files/file_commands.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <sys/stat.h>

#include "common/base64.h"
#include "temp_dir.h"

namespace nuvok {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

class FileCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(root / "four.bin", "abcd");
    write_file(root / "empty", "");
    write_file(d / "outside/secret.txt", "secret");
    fs::create_directory_symlink(d / "outside", root / "out");
  }
  std::string r() const { return root.string(); }
  TempDir d;
  fs::path root = d / "sync";
  HashCacheState cache;
};

TEST_F(FileCommands, ReadChunkEdgeCases) {
  struct Case {
    const char* rel;
    uint64_t offset, size;
    json expected;
  };
  const Case cases[] = {
      {"four.bin", 0, 10, json("YWJjZA==")}, {"four.bin", 1, 2, json("YmM=")}, {"four.bin", 4, 10, json(nullptr)},
      {"four.bin", 99, 10, json(nullptr)},   {"four.bin", 0, 0, json(nullptr)}, {"empty", 0, 10, json(nullptr)},
      {"missing", 0, 10, json(nullptr)},     {"", 0, 10, json(nullptr)},
  };
  for (const auto& c : cases) {
    auto got = read_file_chunk(r(), c.rel, c.offset, c.size);
    ASSERT_TRUE(got.ok()) << c.rel << " " << got.error();
    EXPECT_EQ(*got, c.expected) << c.rel << " @" << c.offset;
  }
  for (const char* rel : {"../outside/secret.txt", "out/secret.txt"}) {
    auto bad = read_file_chunk(r(), rel, 0, 10);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "Path traversal detected");
  }
}

TEST_F(FileCommands, ReadChunkCapsTheSizeAPeerMayAskFor) {
  auto huge = read_file_chunk(r(), "four.bin", 0, uint64_t(1) << 40);
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error(), "requested chunk size is too large");
  EXPECT_TRUE(read_file_chunk(r(), "four.bin", 0, kMaxChunkSize).ok());
}

TEST_F(FileCommands, ReadNeverOpensFifos) {
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  // Opening a FIFO for reading would block without a writer.
  auto got = read_file_chunk(r(), "pipe", 0, 10);
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->is_null());
  auto w = write_file_chunk(r(), "pipe", 0, "QQ==", 1);
  EXPECT_FALSE(w.ok());
}

TEST_F(FileCommands, WriteChunkSizesOnFirstChunkAndFillsGaps) {
  write_file(root / "big", std::string(1000, 'z'));
  std::string ten = base64_encode(std::string_view("0123456789"));
  ASSERT_TRUE(write_file_chunk(r(), "big", 0, ten, 100).ok());
  std::string big = read_file(root / "big");
  EXPECT_EQ(big.size(), 100u);
  EXPECT_EQ(big.substr(0, 10), "0123456789");

  ASSERT_TRUE(write_file_chunk(r(), "new/deep/file", 65536, ten, 5).ok());
  std::string fresh = read_file(root / "new/deep/file");
  EXPECT_EQ(fresh.size(), 65546u);
  EXPECT_EQ(fresh.substr(0, 65536), std::string(65536, '\0'));
}

// A sync folder that is gone stays gone: a write of any kind the sync makes
// there (a download's chunk, the state file, a copy into the trash, a rename
// or placement) fails and makes neither the folder nor its parents.
TEST_F(FileCommands, NoWriteMakesAMissingSyncFolderAgain) {
  for (fs::path gone : {d / "removed", d / "unplugged/drive/sync"}) {
    const std::string g = gone.string();
    EXPECT_FALSE(write_file_chunk(g, ".nuvok-index.json.nuvok-part", 0, "QQ==", 1).ok());
    EXPECT_FALSE(write_file_chunk(g, "docs/a.txt.nuvok-part", 0, "QQ==", 1).ok());
    const uint8_t byte = 'A';
    EXPECT_FALSE(write_file_chunk_bytes(g, "Nu-Vok (do not delete).txt", 0, &byte, 1, 1).ok());
    EXPECT_FALSE(write_file_chunk(g, ".nuvok-trash/2026-01-01/a.txt", 0, "QQ==", 1).ok());
    auto renamed = rename_file(cache, g, ".nuvok-index.json.nuvok-part", ".nuvok-index.json");
    EXPECT_TRUE(renamed.ok() && *renamed == json(false));
    auto deleted = delete_file(g, "a.txt");
    EXPECT_TRUE(deleted.ok());
    EXPECT_FALSE(fs::exists(gone)) << g;
  }
  EXPECT_FALSE(fs::exists(d / "unplugged"));
}

TEST_F(FileCommands, WriteChunkRefusalsLeaveNoFile) {
  auto bad = write_file_chunk(r(), "dir/f.txt", 0, "QQ", 1);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Invalid padding");
  EXPECT_TRUE(fs::is_directory(root / "dir"));
  EXPECT_FALSE(fs::exists(root / "dir/f.txt"));

  for (const char* rel : {"../escape.txt", "out/escape.txt", "/tmp/escape.txt"}) {
    auto t = write_file_chunk(r(), rel, 0, "QQ==", 1);
    ASSERT_FALSE(t.ok()) << rel;
    EXPECT_EQ(t.error(), "Path traversal detected") << rel;
  }
  EXPECT_FALSE(fs::exists(d / "outside/escape.txt"));
  EXPECT_FALSE(fs::exists(d / "escape.txt"));

  // A dangling link as the final name is never written through.
  fs::create_symlink(d / "outside/planted.txt", root / "planted.txt");
  EXPECT_FALSE(write_file_chunk(r(), "planted.txt", 0, "QQ==", 1).ok());
  EXPECT_FALSE(fs::exists(d / "outside/planted.txt"));
}

// A write that announces a total of 8 TiB, or lands 8 TiB past the start.
TEST_F(FileCommands, WriteChunkRefusesMoreThanTheFileSystemHasFree) {
  struct statvfs vfs;
  ASSERT_EQ(::statvfs(d.path().c_str(), &vfs), 0);
  const uint64_t free_bytes = uint64_t(vfs.f_bavail) * vfs.f_frsize;
  const uint64_t huge = std::max<uint64_t>(uint64_t(1) << 43, free_bytes + (uint64_t(1) << 30));
  const std::string ten = base64_encode(std::string_view("0123456789"));
  auto total = write_file_chunk(r(), "huge.img", 0, ten, huge);
  ASSERT_FALSE(total.ok());
  EXPECT_EQ(total.error(), "not enough free space in the folder's file system for a file of " + std::to_string(huge) + " bytes");
  EXPECT_FALSE(fs::exists(root / "huge.img"));
  auto far = write_file_chunk(r(), "far.img", huge, ten, 10);
  ASSERT_FALSE(far.ok());
  EXPECT_FALSE(fs::exists(root / "far.img"));
  // The same bytes through the raw chunk path.
  const uint8_t bytes[1] = {1};
  EXPECT_FALSE(write_file_chunk_bytes(r(), "raw.img", 0, bytes, 1, huge).ok());
  EXPECT_FALSE(fs::exists(root / "raw.img"));
  // A file that fits is written as ever, and so are its later chunks.
  ASSERT_TRUE(write_file_chunk(r(), "fits.bin", 0, ten, 20).ok());
  ASSERT_TRUE(write_file_chunk(r(), "fits.bin", 10, ten, 20).ok());
  EXPECT_EQ(read_file(root / "fits.bin"), "01234567890123456789");
}

TEST_F(FileCommands, DeletePrunesEmptiedFoldersButNeverTheRoot) {
  write_file(root / "a/b/c.txt", "c");
  write_file(root / "a/other.txt", "o");
  ASSERT_EQ(*delete_file(r(), "a/b/c.txt"), true);
  EXPECT_FALSE(fs::exists(root / "a/b"));
  EXPECT_TRUE(fs::exists(root / "a/other.txt"));
  ASSERT_EQ(*delete_file(r(), "a/other.txt"), true);
  EXPECT_FALSE(fs::exists(root / "a"));
  fs::remove(root / "four.bin");
  fs::remove(root / "empty");
  fs::remove(root / "out");
  write_file(root / "only.txt", "x");
  ASSERT_EQ(*delete_file(r(), "only.txt"), true);
  EXPECT_TRUE(fs::is_directory(root));
}

TEST_F(FileCommands, DeleteRefusalsAndLinks) {
  fs::create_directories(root / "dir");
  auto dir = delete_file(r(), "dir");
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), "refusing to delete a directory");
  EXPECT_EQ(*delete_file(r(), "missing.txt"), true);
  // A link is removed itself; its target stays.
  fs::create_symlink(d / "outside/secret.txt", root / "l.txt");
  ASSERT_EQ(*delete_file(r(), "l.txt"), true);
  EXPECT_FALSE(fs::is_symlink(root / "l.txt"));
  EXPECT_EQ(read_file(d / "outside/secret.txt"), "secret");
  EXPECT_FALSE(delete_file(r(), "out/secret.txt").ok());
}

TEST_F(FileCommands, RenameReplacesFilesAndRefusesFolders) {
  write_file(root / "part.nuvok-part", "new");
  write_file(root / "final.txt", "old");
  EXPECT_EQ(*rename_file(cache, r(), "part.nuvok-part", "final.txt"), true);
  EXPECT_EQ(read_file(root / "final.txt"), "new");
  EXPECT_FALSE(fs::exists(root / "part.nuvok-part"));
  EXPECT_EQ(*rename_file(cache, r(), "missing", "x.txt"), false);
  EXPECT_FALSE(fs::exists(root / "x.txt"));
  fs::create_directories(root / "folder");
  EXPECT_EQ(*rename_file(cache, r(), "final.txt", "folder"), false);
  EXPECT_EQ(read_file(root / "final.txt"), "new");
  // Without replacing: a file at the target stays, and so does the source; a free target takes it.
  write_file(root / "taken.txt", "a newer save");
  EXPECT_EQ(*rename_file(cache, r(), "final.txt", "taken.txt", false), false);
  EXPECT_EQ(read_file(root / "taken.txt"), "a newer save");
  EXPECT_EQ(read_file(root / "final.txt"), "new");
  EXPECT_EQ(*rename_file(cache, r(), "final.txt", "free/final.txt", false), true);
  EXPECT_EQ(read_file(root / "free/final.txt"), "new");
  EXPECT_EQ(*rename_file(cache, r(), "free/final.txt", "final.txt"), true);
  auto escape = rename_file(cache, r(), "final.txt", "out/stolen.txt");
  ASSERT_FALSE(escape.ok());
  EXPECT_EQ(escape.error(), "Path traversal detected");
  EXPECT_FALSE(fs::exists(d / "outside/stolen.txt"));
}

TEST_F(FileCommands, CopyIntoFolderSkipsMissingAndSelfSources) {
  write_file(d / "in/report.pdf", "pdf");
  write_file(root / "report.pdf", "existing");
  std::vector<std::string> sources = {(d / "in/missing").string(), (d / "in/report.pdf").string(), r(),
                                      d.path().string()};
  auto n = copy_files_to_folder(r(), sources);
  ASSERT_TRUE(n.ok()) << n.error();
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(read_file(root / "report (1).pdf"), "pdf");
  EXPECT_EQ(read_file(root / "report.pdf"), "existing");

  auto not_dir = copy_files_to_folder((root / "four.bin").string(), {});
  ASSERT_FALSE(not_dir.ok());
  EXPECT_EQ(not_dir.error(), "Target path is not a directory");
  write_file(d / "tree/t.txt", "t");
  // A folder the user just chose is made when asked for.
  ASSERT_EQ(*copy_files_to_folder((d / "new/target").string(), {(d / "tree").string()}, true), 1);
  EXPECT_EQ(read_file(d / "new/target/tree/t.txt"), "t");
}

struct RecordingLauncher : DesktopLauncher {
  Status open_with_default(const std::string& path) override {
    opened.push_back(path);
    return {};
  }
  Status show_item(const std::string& path) override {
    shown.push_back(path);
    return {};
  }
  std::vector<std::string> opened, shown;
};

TEST_F(FileCommands, OpenAndShowCheckThePathFirst) {
  RecordingLauncher l;
  fs::create_directories(root / "dir");
  auto folder = open_file(l, r(), "dir");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "File does not exist");
  EXPECT_EQ(open_file(l, r(), "missing").error(), "File does not exist");
  EXPECT_EQ(open_file(l, r(), "out/secret.txt").error(), "Path traversal detected");
  ASSERT_TRUE(open_file(l, r(), "four.bin").ok());
  EXPECT_EQ(l.opened, std::vector<std::string>{(root / "four.bin").string()});

  EXPECT_EQ(show_in_folder(l, r(), "missing").error(), "Path does not exist");
  ASSERT_TRUE(show_in_folder(l, r(), "dir").ok());
  EXPECT_EQ(l.shown, std::vector<std::string>{(root / "dir").string()});

  ASSERT_TRUE(open_folder(l, r()).ok());
  EXPECT_EQ(l.opened.back(), r());
}

// A sync folder that is missing (its drive unplugged) is never made by a drop
// or by Open Folder: what landed there would vanish under the drive once it is back.
TEST_F(FileCommands, AMissingSyncFolderIsRefusedAndNeverMade) {
  write_file(d / "in/report.pdf", "pdf");
  const fs::path drive = d / "media/usb/Photos";
  auto dropped = copy_files_to_folder(drive.string(), {(d / "in/report.pdf").string()});
  ASSERT_FALSE(dropped.ok());
  EXPECT_EQ(dropped.error(), "the sync folder is missing: " + drive.string());
  RecordingLauncher launcher;
  auto opened = open_folder(launcher, drive.string());
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "the sync folder is missing: " + drive.string());
  EXPECT_TRUE(launcher.opened.empty());
  EXPECT_FALSE(fs::exists(d / "media"));
}

}  // namespace
}  // namespace nuvok
