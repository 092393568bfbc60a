#include "main/app_paths.h"

#include <gtest/gtest.h>

namespace nuvok {
namespace {

TEST(AppPaths, FollowTheXdgBaseDirectories) {
  AppPaths p = resolve_app_paths({{"HOME", "/home/u"}}, 1000);
  EXPECT_EQ(p.data_dir, "/home/u/.config/app.nuvok.desktop");
  EXPECT_EQ(p.profile_dir, "/home/u/.local/share/app.nuvok.desktop");
  EXPECT_EQ(p.cache_dir, "/home/u/.cache/app.nuvok.desktop");
  EXPECT_EQ(p.runtime_dir, "/tmp/app.nuvok.desktop-1000");

  AppPaths q = resolve_app_paths({{"HOME", "/home/u"},
                                  {"XDG_CONFIG_HOME", "/c"},
                                  {"XDG_DATA_HOME", "relative/ignored"},
                                  {"XDG_RUNTIME_DIR", "/run/user/1000"}},
                                 1000);
  EXPECT_EQ(q.data_dir, "/c/app.nuvok.desktop");
  EXPECT_EQ(q.profile_dir, "/home/u/.local/share/app.nuvok.desktop");
  EXPECT_EQ(q.runtime_dir, "/run/user/1000/app.nuvok.desktop");
}

}  // namespace
}  // namespace nuvok
