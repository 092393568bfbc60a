#include "sync_files/rename_no_replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "temp_dir.h"

namespace nuvok {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The rename, and the link step that stands in for it where the file system
// cannot refuse in the rename: a free name takes the file, a taken one keeps
// what is there, and the file keeps its old name.
TEST(RenameNoReplace, TakesAFreeNameAndNeverReplacesAFile) {
  using Move = std::function<NoReplaceMove(int, const char*, int, const char*)>;
  const std::pair<const char*, Move> moves[] = {
      {"rename", rename_no_replace},
      {"link", [](int fd, const char* f, int td, const char* t) { return move_by_link(fd, f, td, t).value(); }},
  };
  for (const auto& [name, move] : moves) {
    TempDir d;
    write_file(d / "a.part", "download");
    write_file(d / "sub/taken.txt", "a user's new file");
    int dir = ::open(d.path().c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    int sub = ::open((d / "sub").c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    ASSERT_GE(sub, 0);

    EXPECT_EQ(move(dir, "a.part", sub, "taken.txt"), NoReplaceMove::TargetTaken) << name;
    EXPECT_EQ(read_file(d / "sub/taken.txt"), "a user's new file") << name;
    EXPECT_EQ(read_file(d / "a.part"), "download") << name;

    EXPECT_EQ(move(dir, "a.part", sub, "free.txt"), NoReplaceMove::Moved) << name;
    EXPECT_EQ(read_file(d / "sub/free.txt"), "download") << name;
    EXPECT_FALSE(fs::exists(d / "a.part")) << name;

    EXPECT_EQ(move(dir, "gone.part", dir, "other.txt"), NoReplaceMove::Failed) << name;
    EXPECT_FALSE(fs::exists(d / "other.txt")) << name;
    ::close(sub);
    ::close(dir);
  }
}

}  // namespace
}  // namespace nuvok
