#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "sync_files/default_sync_path.h"
#include "sync_files/xdg_launcher.h"
#include "temp_dir.h"

namespace nuvok {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A stand-in default handler that records its argument count and arguments.
fs::path fake_handler(const TempDir& d) {
  fs::path script = d / "fake-open";
  write_file(script, "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"$0.out.tmp\"\nmv \"$0.out.tmp\" \"$0.out\"\n");
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

std::string wait_for_output(const fs::path& out) {
  for (int i = 0; i < 500 && !fs::exists(out); ++i) std::this_thread::sleep_for(10ms);
  return read_file(out);
}

TEST(XdgLauncher, PassesThePathAsOneArgumentWithoutAShell) {
  TempDir d;
  fs::path handler = fake_handler(d);
  const std::string tricky = (d / "a b 'q' \"dq\" $(touch pwned) `x`; y.txt").string();
  XdgLauncher launcher({}, handler.string());
  ASSERT_TRUE(launcher.open_with_default(tricky).ok());
  EXPECT_EQ(wait_for_output(handler.string() + ".out"), "1\n" + tricky + "\n");
  EXPECT_FALSE(fs::exists(d / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST(XdgLauncher, ShowItemAsksTheFileManagerElseOpensTheParent) {
  TempDir d;
  fs::path handler = fake_handler(d);
  std::vector<std::string> asked;
  bool answer = true;
  XdgLauncher launcher(
      [&](const std::string& uri) {
        asked.push_back(uri);
        return answer;
      },
      handler.string());
  ASSERT_TRUE(launcher.show_item("/home/u/My Sync/r%port #1.pdf").ok());
  EXPECT_EQ(asked, std::vector<std::string>{"file:///home/u/My%20Sync/r%25port%20%231.pdf"});
  EXPECT_FALSE(fs::exists(handler.string() + ".out"));
  answer = false;
  ASSERT_TRUE(launcher.show_item((d / "dir/file.txt").string()).ok());
  EXPECT_EQ(wait_for_output(handler.string() + ".out"), "1\n" + (d / "dir").string() + "\n");
}

TEST(XdgLauncher, MissingHandlerIsASystemError) {
  XdgLauncher launcher({}, "/nonexistent/opener");
  Status s = launcher.open_with_default("/tmp");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "No such file or directory (os error 2)");
}

TEST(DefaultSyncPath, UsesTheXdgDocumentsFolderElseHome) {
  TempDir d;
  UserFolders user{(d / "home").string(), (d / "config").string()};
  fs::create_directories(d / "home");
  // No settings and no Documents folder: the home folder.
  auto p = get_default_sync_path("AB:CD?EF", user);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(*p, (d / "home/Nu-Vok/AB_CD_EF").string());
  EXPECT_TRUE(fs::is_directory(d / "home/Nu-Vok/AB_CD_EF"));

  fs::create_directories(d / "home/Documents");
  EXPECT_EQ(*documents_folder(user), d / "home/Documents");

  write_file(d / "config/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers \\\"x\\\"\"\n");
  EXPECT_EQ(*documents_folder(user), d / "home/Papers \"x\"");
  write_file(d / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/abs/docs\"\n");
  EXPECT_EQ(*documents_folder(user), fs::path("/abs/docs"));
  write_file(d / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
  EXPECT_EQ(*documents_folder(user), d / "home");

  EXPECT_EQ(get_default_sync_path("x", UserFolders{}).error(), "unknown path");
  auto dots = get_default_sync_path("..", user);
  ASSERT_TRUE(dots.ok());
  EXPECT_EQ(fs::path(dots->get<std::string>()).filename(), "_");
}

}  // namespace
}  // namespace nuvok
