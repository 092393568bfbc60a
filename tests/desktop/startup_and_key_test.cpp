#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "../context_menu/temp_dir.h"
#include "desktop/device_key.h"
#include "desktop/run_at_startup.h"

namespace nuvok {
namespace {

using testing::slurp;
using testing::spit;
using testing::TempDir;
using Entry = StartupEntryStore::Entry;

class FakeStartupStore : public StartupEntryStore {
 public:
  Entry read() override { return entry; }
  Status open_for_change() override { return open_error.empty() ? Status() : Status(make_error(open_error)); }
  Status write(const std::string& exe) override {
    log += "write " + exe + ";";
    entry = Entry::Registered;
    return {};
  }
  Status remove() override {
    log += "remove;";
    entry = Entry::Missing;
    return {};
  }
  Entry entry = Entry::Missing;
  std::string open_error;
  std::string log;
};

TEST(RunAtStartup, OutcomeTable) {
  struct Case {
    Entry before;
    bool reads_as;
    std::string enable_log, disable_log;
  };
  const Case cases[] = {
      {Entry::Missing, false, "write /p;", ""},
      {Entry::Registered, true, "write /p;", "remove;"},
      {Entry::Other, false, "write /p;", ""},
  };
  for (const Case& c : cases) {
    FakeStartupStore store;
    store.entry = c.before;
    EXPECT_EQ(is_run_on_startup(store), c.reads_as);
    ASSERT_TRUE(set_run_on_startup(store, "/p", true).ok());
    EXPECT_EQ(store.log, c.enable_log);
    store.entry = c.before;
    store.log.clear();
    ASSERT_TRUE(set_run_on_startup(store, "/p", false).ok());
    EXPECT_EQ(store.log, c.disable_log);
  }
  FakeStartupStore blocked;
  blocked.open_error = "Permission denied (os error 13)";
  EXPECT_EQ(set_run_on_startup(blocked, "/p", true).error(), "Permission denied (os error 13)");
  EXPECT_EQ(set_run_on_startup(blocked, "/p", false).error(), "Permission denied (os error 13)");
  EXPECT_EQ(blocked.log, "");
}

TEST(RunAtStartup, AutostartEntryIsValidAndQuotesAwkwardPaths) {
  TempDir tmp;
  XdgAutostartStore store(tmp / "config");
  const std::string exe = "/opt/Nu Vok 100%/it's \"$HOME\"\\nuvok";
  EXPECT_FALSE(is_run_on_startup(store));
  ASSERT_TRUE(set_run_on_startup(store, exe, false).ok());
  EXPECT_FALSE(std::filesystem::exists(store.entry_path()));
  ASSERT_TRUE(set_run_on_startup(store, exe, true).ok());
  EXPECT_EQ(store.entry_path(), tmp / "config/autostart/app.nuvok.desktop.desktop");
  EXPECT_TRUE(is_run_on_startup(store));
  const std::string text = slurp(store.entry_path());
  EXPECT_NE(text.find("\nExec=\"/opt/Nu Vok 100%%/it's \\\\\"\\\\$HOME\\\\\"\\\\\\\\nuvok\" --hidden\n"), std::string::npos)
      << text;
  std::string validate = "desktop-file-validate '" + store.entry_path().string() + "' > '" + (tmp / "v").string() + "' 2>&1";
  EXPECT_EQ(std::system(validate.c_str()), 0) << slurp(tmp / "v");
  EXPECT_EQ(slurp(tmp / "v"), "");

  ASSERT_TRUE(set_run_on_startup(store, exe, false).ok());
  EXPECT_FALSE(std::filesystem::exists(store.entry_path()));
}

TEST(RunAtStartup, SwitchedOffOrForeignEntriesAreNotRegistrations) {
  TempDir tmp;
  XdgAutostartStore store(tmp / "config");
  spit(store.entry_path(), "[Desktop Entry]\nType=Application\nName=X\nExec=/old/path\nHidden = true\n");
  EXPECT_FALSE(is_run_on_startup(store));
  ASSERT_TRUE(set_run_on_startup(store, "/p", false).ok());
  EXPECT_TRUE(std::filesystem::exists(store.entry_path()));  // left as the user set it
  spit(store.entry_path(), "[Desktop Entry]\nExec=/moved/elsewhere\n[Desktop Action x]\nHidden=true\n");
  EXPECT_TRUE(is_run_on_startup(store));
  ASSERT_TRUE(set_run_on_startup(store, "/new", true).ok());
  EXPECT_NE(slurp(store.entry_path()).find("Exec=\"/new\" --hidden"), std::string::npos);
  std::filesystem::remove(store.entry_path());
  std::filesystem::create_directory(store.entry_path());
  EXPECT_FALSE(is_run_on_startup(store));
  EXPECT_EQ(set_run_on_startup(store, "/p", true).error(), "Is a directory (os error 21)");
  XdgAutostartStore nowhere{""};
  EXPECT_FALSE(is_run_on_startup(nowhere));
  EXPECT_EQ(set_run_on_startup(nowhere, "/p", true).error(), "unknown path");
  spit(tmp / "file-home", "x");
  EXPECT_EQ(set_run_on_startup(*std::make_unique<XdgAutostartStore>(tmp / "file-home"), "/p", true).error(),
            "Not a directory (os error 20)");
}

class DeviceKey : public ::testing::Test {
 protected:
  TempDir tmp;
  std::filesystem::path data = tmp / "config/app";
  std::filesystem::path file = data / "device.key";
};

TEST_F(DeviceKey, FirstKeyIsKeptTrimmedInAPrivateFile) {
  auto first = get_or_create_device_key(data, "\xE2\x80\x83 ab cd\r\n\xC2\xA0");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, "ab cd");
  EXPECT_EQ(slurp(file), "ab cd");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(*get_or_create_device_key(data, "other"), "ab cd");
  EXPECT_EQ(*get_or_create_device_key(data, ""), "ab cd");
  EXPECT_EQ(*overwrite_device_key(data, " ff00 "), "ff00");
  EXPECT_EQ(*get_or_create_device_key(data, "zz"), "ff00");
  EXPECT_EQ(overwrite_device_key(data, " \t\xE3\x80\x80").error(), "empty seed key");
  EXPECT_EQ(slurp(file), "ff00");
}

TEST_F(DeviceKey, UnusableFilesAreReplacedAndPlainFilesRead) {
  EXPECT_EQ(get_or_create_device_key(data, "  \n").error(), "empty seed key");
  EXPECT_TRUE(std::filesystem::is_directory(data));
  EXPECT_FALSE(std::filesystem::exists(file));

  spit(file, "abc123\n");
  ::chmod(file.c_str(), 0644);
  EXPECT_EQ(*get_or_create_device_key(data, "new"), "abc123");
  EXPECT_EQ(slurp(file), "abc123\n");  // read, not rewritten

  spit(file, "\xEF\xBB\xBFkey");
  EXPECT_EQ(*get_or_create_device_key(data, "new"), "\xEF\xBB\xBFkey");

  for (const std::string& unusable : {std::string(""), std::string(" \n\t"), std::string("\xFF\xFE\x01")}) {
    spit(file, unusable);
    EXPECT_EQ(*get_or_create_device_key(data, " seed "), "seed");
    EXPECT_EQ(slurp(file), "seed");
  }

  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  EXPECT_EQ(get_or_create_device_key(data, "seed").error(), "Is a directory (os error 21)");
  EXPECT_EQ(overwrite_device_key(data, "seed").error(), "Is a directory (os error 21)");
  EXPECT_EQ(get_or_create_device_key("", "seed").error(), "unknown path");
}

}  // namespace
}  // namespace nuvok
