#include "sync_files/path_confinement.h"

#include <gtest/gtest.h>

#include "sync_files/beneath_root.h"
#include "sync_files/reserved_names.h"
#include "temp_dir.h"

namespace nuvok {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

constexpr const char* kTraversal = "Path traversal detected";

class Confinement : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(d / "sync/docs/a.txt", "a");
    write_file(d / "outside/secret.txt", "s");
    fs::create_directory_symlink(d / "outside", d / "sync/out");
    fs::create_directory_symlink(d / "sync/docs", d / "sync/in");
    fs::create_symlink(d / "outside/new.txt", d / "sync/dangling");
    fs::create_symlink(d / "outside/secret.txt", d / "sync/filelink");
  }
  std::string root() const { return (d / "sync").string(); }
  TempDir d;
};

TEST_F(Confinement, RefusesTraversalFormsBeforeTouchingTheDisk) {
  for (const char* rel : {"../x", "docs/../a.txt", "/etc/passwd", "\\x", "C:x", "C:\\x", "c:/x", "\\\\server\\share\\x",
                          "\\\\?\\C:\\x", "\\\\.\\pipe\\x", "docs\\..\\..\\x", ".."}) {
    auto r = resolve_in_root(root(), rel);
    ASSERT_FALSE(r.ok()) << rel;
    EXPECT_EQ(r.error(), kTraversal) << rel;
  }
  auto nul = resolve_in_root(root(), std::string("docs/a.txt\0/../../x", 19));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error(), kTraversal);
}

TEST_F(Confinement, SeparatorFormsAndDotsResolveAlike) {
  for (const char* rel : {"docs/a.txt", "docs\\a.txt", "./docs/a.txt", "docs//./a.txt", "in/a.txt"}) {
    auto r = resolve_in_root(root(), rel);
    ASSERT_TRUE(r.ok()) << rel << ": " << r.error();
    EXPECT_EQ(r->path, d / "sync/docs/a.txt") << rel;
    EXPECT_EQ(r->below_root, (std::vector<std::string>{"docs", "a.txt"})) << rel;
  }
  auto empty = resolve_in_root(root(), "");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->path, d / "sync");
  EXPECT_TRUE(empty->below_root.empty());
  auto fresh = resolve_in_root(root(), "new/deeper/file.txt");
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(fresh->path, d / "sync/new/deeper/file.txt");
}

TEST_F(Confinement, LinksLeadingOutAreRefusedWhetherOrNotTheTargetExists) {
  for (const char* rel : {"out/secret.txt", "out/missing.txt", "out/sub/missing.txt", "out"}) {
    auto r = resolve_in_root(root(), rel);
    if (std::string(rel) == "out") {
      // The final name is never followed: the link itself is the result.
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(r->path, d / "sync/out");
      continue;
    }
    ASSERT_FALSE(r.ok()) << rel;
    EXPECT_EQ(r.error(), kTraversal) << rel;
  }
}

TEST_F(Confinement, FinalLinkIsTheResultItselfNeverItsTarget) {
  for (const char* rel : {"dangling", "filelink"}) {
    auto r = resolve_in_root(root(), rel);
    ASSERT_TRUE(r.ok()) << rel;
    EXPECT_EQ(r->path, d / "sync" / rel);
  }
}

TEST_F(Confinement, MissingRootJoinsUnchanged) {
  std::string missing = (d / "nope").string();
  auto r = resolve_in_root(missing, "a/b.txt");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->path, d / "nope/a/b.txt");
  EXPECT_TRUE(r->root_missing());
  EXPECT_FALSE(resolve_in_root(missing, "../x").ok());
}

TEST_F(Confinement, FolderSwappedForALinkAfterTheCheckCannotLeadOut) {
  auto r = resolve_in_root(root(), "docs/new.txt");
  ASSERT_TRUE(r.ok());
  fs::rename(d / "sync/docs", d / "sync/docs-moved");
  fs::create_directory_symlink(d / "outside", d / "sync/docs");
  auto beneath = BeneathRoot::open(r->root);
  ASSERT_TRUE(beneath.ok());
  auto w = beneath->open_regular_for_write(r->below_root);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), kTraversal);
  auto read = beneath->open_regular_for_read({"docs", "secret.txt"});
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), kTraversal);
  EXPECT_FALSE(beneath->make_dirs({"docs", "x"}).ok());
  EXPECT_FALSE(fs::exists(d / "outside/new.txt"));
  EXPECT_FALSE(fs::exists(d / "outside/x"));
}

TEST(PathStartsWith, ComparesWholeComponents) {
  EXPECT_TRUE(path_starts_with("/a/b/c", "/a/b"));
  EXPECT_TRUE(path_starts_with("/a/b", "/a/b/"));
  EXPECT_TRUE(path_starts_with("/a/b", "/"));
  EXPECT_FALSE(path_starts_with("/a/bc", "/a/b"));
  EXPECT_FALSE(path_starts_with("/a", "/a/b"));
}

TEST(ReservedNames, ExactCaseSensitiveRules) {
  for (const char* name : {"Nu-Vok (do not delete).txt", ".nuvok-index.json", ".nuvok-index.json.", ".nuvok-index.json.bak",
                           ".nuvok-trash", "movie.mkv.nuvok-part", ".nuvok-part"}) {
    EXPECT_TRUE(is_internal_name(name)) << name;
  }
  for (const char* name : {"NU-VOK (DO NOT DELETE).TXT", ".nuvok-index.jsonx", ".nuvok-trash2", "x.nuvok-part.txt", ""}) {
    EXPECT_FALSE(is_internal_name(name)) << name;
  }
  EXPECT_EQ(strip_verbatim_prefix("\\\\?\\C:\\Sync\\a.txt"), "C:\\Sync\\a.txt");
  EXPECT_EQ(strip_verbatim_prefix("/home/a/Sync/a.txt"), "/home/a/Sync/a.txt");
}

}  // namespace
}  // namespace nuvok
