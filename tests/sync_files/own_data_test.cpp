// A sync folder that holds the program's own folders (its home as the sync
// folder): they are never listed, watched, served or written.
#include "sync_files/own_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "../main/fake_app.h"
#include "common/base64.h"
#include "sync_files/file_commands.h"
#include "sync_files/file_listing.h"
#include "sync_files/file_placement.h"
#include "sync_files/texts.h"
#include "sync_files/watch_commands.h"
#include "temp_dir.h"

namespace nuvok {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A home folder with the program's settings, page storage, caches and the
// webview's first place in it, beside the user's own files.
class OwnData : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(home / ".config/app.nuvok.desktop/device.key", "secret");
    write_file(home / ".local/share/app.nuvok.desktop/webview/Local Storage/leveldb/000003.log", "token");
    write_file(home / ".cache/app.nuvok.desktop/hashes", "h");
    write_file(home / ".local/share/Nu-Vok/QtWebEngine/nuvok/user_prefs.json", "{}");
    write_file(home / ".config/other-app/settings.ini", "mine");
    write_file(home / "notes.txt", "notes");
    set_own_data_folders({home / ".config/app.nuvok.desktop", home / ".local/share/app.nuvok.desktop",
                          home / ".cache/app.nuvok.desktop", home / ".local/share/Nu-Vok/QtWebEngine/nuvok",
                          d / "run/app.nuvok.desktop"});
  }
  void TearDown() override { set_own_data_folders({}); }
  std::string h() const { return home.string(); }

  TempDir d;
  fs::path home = d / "home";
  HashCacheState cache;
};

TEST_F(OwnData, NamesTheOwnFoldersInsideAFolder) {
  std::vector<std::string> below = own_data_below(h());
  std::sort(below.begin(), below.end());
  EXPECT_EQ(below, (std::vector<std::string>{".cache/app.nuvok.desktop", ".config/app.nuvok.desktop",
                                             ".local/share/Nu-Vok/QtWebEngine/nuvok",
                                             ".local/share/app.nuvok.desktop"}));
  EXPECT_EQ(own_data_below((home / ".config").string()), std::vector<std::string>{"app.nuvok.desktop"});
  // A folder inside one of them is the program's own as a whole; one beside them holds none.
  EXPECT_EQ(own_data_below((home / ".config/app.nuvok.desktop/sub").string()), std::vector<std::string>{""});
  EXPECT_EQ(own_data_below((home / ".config/other-app").string()), std::vector<std::string>{});
  // Named through a link, the same folders are found.
  fs::create_directory_symlink(home, d / "home-link");
  EXPECT_EQ(own_data_below((d / "home-link").string()).size(), 4u);
}

TEST_F(OwnData, ListingLeavesThemOut) {
  std::set<std::string> ids;
  for (const FileEntry& e : list_folder(cache, h(), false)) ids.insert(e.id);
  EXPECT_EQ(ids, (std::set<std::string>{".config/other-app/settings.ini", "notes.txt"}));
  EXPECT_TRUE(list_folder(cache, (home / ".local/share/app.nuvok.desktop").string(), false).empty());
  EXPECT_TRUE(list_folder(cache, (home / ".config/app.nuvok.desktop").string(), false).empty());
}

TEST_F(OwnData, APeerGetsNothingOfThemAndCannotWriteThere) {
  auto read = read_file_chunk(h(), ".config/app.nuvok.desktop/device.key", 0, 64);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_TRUE(read->is_null());
  auto bytes = read_file_chunk_bytes(h(), ".local/share/app.nuvok.desktop/webview/Local Storage/leveldb/000003.log", 0, 64);
  ASSERT_TRUE(bytes.ok());
  EXPECT_FALSE(bytes->has_value());
  auto hashed = hash_file(cache, h(), ".cache/app.nuvok.desktop/hashes");
  ASSERT_TRUE(hashed.ok());
  EXPECT_TRUE(hashed->is_null());

  // Every way of writing, renaming or deleting there is refused and leaves the files as they were.
  const std::string key = ".config/app.nuvok.desktop/device.key";
  EXPECT_EQ(write_file_chunk(h(), key, 0, base64_encode(reinterpret_cast<const uint8_t*>("peer"), 4), 4).error(), sync_texts::kOwnData);
  EXPECT_EQ(delete_file(h(), key).error(), sync_texts::kOwnData);
  write_file(home / "planted.txt", "planted");
  EXPECT_EQ(rename_file(cache, h(), "planted.txt", key).error(), sync_texts::kOwnData);
  EXPECT_EQ(rename_file(cache, h(), key, "taken.txt").error(), sync_texts::kOwnData);
  const std::string data = "peer";
  Placement p;
  p.folder = h();
  p.target = key;
  p.part = ".config/app.nuvok.desktop/.device.key.x.nuvok-part";
  p.hash = "00";
  p.write = true;
  p.data = reinterpret_cast<const uint8_t*>(data.data());
  p.size = data.size();
  EXPECT_EQ(place_file(cache, p).error(), sync_texts::kOwnData);
  EXPECT_EQ(read_file(home / key), "secret");
  EXPECT_FALSE(fs::exists(home / "taken.txt"));
  // The user's own files beside them are served as ever.
  EXPECT_EQ(read_file_chunk(h(), ".config/other-app/settings.ini", 0, 4)->get<std::string>(), base64_encode(reinterpret_cast<const uint8_t*>("mine"), 4));
}

// Collects the names of reported changes.
class Names : public EventSink {
 public:
  void emit_event(std::string_view, const json& payload) override {
    std::lock_guard lock(mu_);
    names_.insert(payload["filename"].get<std::string>());
  }
  bool has(const std::string& name) {
    std::lock_guard lock(mu_);
    return names_.contains(name);
  }

 private:
  std::mutex mu_;
  std::set<std::string> names_;
};

TEST_F(OwnData, WatchingReportsNothingOfThem) {
  WatcherState state;
  Names seen;
  ASSERT_TRUE(watch_folder(state, seen, h()).ok());
  // Made after the watch began too (a cache folder the program makes later).
  write_file(home / ".local/share/app.nuvok.desktop/webview/Local Storage/leveldb/000004.log", "busy");
  write_file(home / ".config/app.nuvok.desktop/device.key", "rewritten");
  fs::remove_all(home / ".cache/app.nuvok.desktop");
  write_file(home / ".cache/app.nuvok.desktop/fresh/cache-entry", "c");
  write_file(home / "after.txt", "a");
  for (int tries = 0; tries < 500 && !seen.has("after.txt"); ++tries) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(seen.has("after.txt"));
  for (const char* name : {"000004.log", "device.key", "app.nuvok.desktop", "fresh", "cache-entry"}) {
    EXPECT_FALSE(seen.has(name)) << name;
  }
  // The user's folders beside them are watched.
  write_file(home / ".config/other-app/new.ini", "n");
  for (int tries = 0; tries < 500 && !seen.has("new.ini"); ++tries) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(seen.has("new.ini"));
  (void)unwatch_folder(state, h());

  // A folder inside the program's own is not watched at all.
  ASSERT_TRUE(watch_folder(state, seen, (home / ".config/app.nuvok.desktop").string()).ok());
  EXPECT_TRUE(state.watchers.empty());
}

}  // namespace
}  // namespace nuvok
