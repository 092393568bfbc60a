#include "sync_files/sync_commands.h"

#include <gtest/gtest.h>

#include <map>

#include "../main/fake_app.h"
#include "common/base64.h"
#include "main/dispatcher.h"
#include "sync_files/hash_cache_state.h"
#include "sync_files/watcher_state.h"
#include "temp_dir.h"

namespace nuvok {
namespace {
namespace fs = std::filesystem;
using testing::FakeApp;
using testing::TempDir;

struct NullLauncher : DesktopLauncher {
  Status open_with_default(const std::string&) override { return {}; }
  Status show_item(const std::string&) override { return {}; }
};
struct FixedPicker : FolderPicker {
  std::optional<std::string> pick_folder() override { return "/chosen"; }
};

class SyncCommands : public ::testing::Test {
 protected:
  SyncCommands() : dispatcher(table, app.runner) {
    SyncFilesServices s;
    s.launcher = std::make_shared<NullLauncher>();
    s.picker = std::make_shared<FixedPicker>();
    s.user_folders = [this] { return UserFolders{(d / "home").string(), std::nullopt}; };
    add_sync_file_commands(table, s);
    app.registry.manage(std::make_shared<WatcherState>());
    app.registry.manage(std::make_shared<HashCacheState>());
  }
  ~SyncCommands() override { (void)call("unwatch_folder", json{{"folderPath", (d / "w").string()}}); }

  // Dispatches one call and runs whatever task it queued; returns {ok, value}.
  std::pair<bool, json> call(const std::string& name, const json& payload) {
    auto answer = std::make_shared<std::pair<bool, json>>(false, json("no answer"));
    // As the bridge hands it over: parsed from the page's text.
    CommandCall c{name, Payload::from_json(json::parse(payload.dump())), &app.window, &app};
    dispatcher.dispatch(std::move(c), Resolver([answer](bool ok, const json& v) { *answer = {ok, v}; }));
    while (!app.runner.tasks.empty()) app.runner.run_at(0);
    return *answer;
  }

  TempDir d;
  FakeApp app;
  CommandTable table;
  Dispatcher dispatcher;
};

TEST_F(SyncCommands, RegistersTheFifteenCommandsWithTheirModes) {
  const std::map<std::string, CommandMode> modes = {
      {"get_files", CommandMode::Async},        {"hash_file", CommandMode::Async},
      {"read_file_chunk", CommandMode::Async},  {"write_file_chunk", CommandMode::Async},
      {"delete_file", CommandMode::Async},      {"rename_file", CommandMode::Async},
      {"copy_files_to_folder", CommandMode::Async}, {"open_file", CommandMode::Async},
      {"show_in_folder", CommandMode::Async},   {"pick_folder", CommandMode::Async},
      {"open_folder", CommandMode::Sync},       {"get_default_sync_path", CommandMode::Sync},
      {"watch_folder", CommandMode::Sync},      {"unwatch_folder", CommandMode::Sync},
      {"get_own_data_paths", CommandMode::Sync},
  };
  EXPECT_EQ(table.size(), modes.size());
  for (const auto& [name, mode] : modes) {
    auto* e = table.find(name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->mode, mode) << name;
  }
}

TEST_F(SyncCommands, ArgumentsAreReadByKeyInTableOrder) {
  const std::string root = (d / "sync").string();
  auto missing = call("write_file_chunk", json{{"relativePath", "a"}, {"offset", 0}});
  EXPECT_FALSE(missing.first);
  EXPECT_EQ(missing.second, "invalid args `folderPath` for command `write_file_chunk`: command write_file_chunk missing required key folderPath");
  auto frac = call("read_file_chunk", json{{"folderPath", root}, {"relativePath", "a"}, {"offset", 1.5}, {"size", 1}});
  EXPECT_FALSE(frac.first);
  EXPECT_EQ(frac.second.get<std::string>().rfind("invalid args `offset` for command `read_file_chunk`: ", 0), 0u);
  auto trash = call("get_files", json{{"folderPath", root}, {"includeTrash", "true"}});
  EXPECT_FALSE(trash.first);
  EXPECT_EQ(trash.second.get<std::string>().rfind("invalid args `includeTrash` for command `get_files`: ", 0), 0u);
  EXPECT_EQ(call("get_files", json{{"folderPath", root}, {"includeTrash", nullptr}}), std::make_pair(true, json::array()));
}

TEST_F(SyncCommands, ATransferRoundTripThroughTheDispatcher) {
  const std::string root = (d / "sync").string();
  fs::create_directories(root);
  const std::string data = "hello, peer";
  auto w = call("write_file_chunk", json{{"folderPath", root}, {"relativePath", "in/f.txt.nuvok-part"}, {"offset", 0},
                                         {"base64Data", base64_encode(std::string_view(data))}, {"totalSize", data.size()},
                                         {"extra", "ignored"}});
  ASSERT_TRUE(w.first) << w.second;
  auto h = call("hash_file", json{{"folderPath", root}, {"relativePath", "in/f.txt.nuvok-part"}});
  ASSERT_TRUE(h.first);
  auto r = call("rename_file", json{{"folderPath", root}, {"fromRelativePath", "in/f.txt.nuvok-part"}, {"toRelativePath", "in/f.txt"}});
  EXPECT_EQ(r, std::make_pair(true, json(true)));
  auto list = call("get_files", json{{"folderPath", root}});
  ASSERT_TRUE(list.first);
  ASSERT_EQ(list.second.size(), 1u);
  EXPECT_EQ(list.second[0]["id"], "in/f.txt");
  EXPECT_EQ(list.second[0]["hash"], h.second);
  auto chunk = call("read_file_chunk", json{{"folderPath", root}, {"relativePath", "in/f.txt"}, {"offset", 7}, {"size", 65536}});
  EXPECT_EQ(chunk.second, base64_encode(std::string_view("peer")));
  EXPECT_EQ(call("delete_file", json{{"folderPath", root}, {"relativePath", "in/f.txt"}}), std::make_pair(true, json(true)));
  EXPECT_FALSE(fs::exists(d / "sync/in"));
  EXPECT_EQ(call("pick_folder", json::object()), std::make_pair(true, json("/chosen")));
  EXPECT_EQ(call("get_default_sync_path", json{{"peerName", "ABCDEFG"}}),
            std::make_pair(true, json((d / "home/Nu-Vok/ABCDEFG").string())));
}

TEST_F(SyncCommands, WatchEmitsThroughTheApplicationEvents) {
  // A folder that is away is not made when the page says its files are known.
  ASSERT_EQ(call("watch_folder", json{{"folderPath", (d / "away").string()}, {"createMissing", false}}),
            std::make_pair(true, json(nullptr)));
  EXPECT_FALSE(fs::exists(d / "away"));
  ASSERT_EQ(call("watch_folder", json{{"folderPath", (d / "w").string()}}), std::make_pair(true, json(nullptr)));
  testing::write_file(d / "w/new.txt", "x");
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(app.events_.mu);
      if (!app.events_.emitted.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(app.events_.mu);
  ASSERT_FALSE(app.events_.emitted.empty());
  EXPECT_EQ(app.events_.emitted[0].first, "fs:onFolderChange");
  EXPECT_EQ(app.events_.emitted[0].second["filename"], "new.txt");
}

}  // namespace
}  // namespace nuvok
