#include "sync_files/folder_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "../main/fake_app.h"
#include "sync_files/watch_commands.h"
#include "temp_dir.h"

namespace nuvok {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;
using testing::write_file;

// Collects the payloads emitted for the page and waits for expected ones.
class EventLog : public EventSink {
 public:
  void emit_event(std::string_view event, const json& payload) override {
    std::lock_guard lock(mu_);
    if (event == "fs:onFolderChange") events_.push_back(payload);
    cv_.notify_all();
  }
  // Waits (bounded) until an event with this kind and name arrived.
  bool wait_for(const std::string& kind, const std::string& name) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 5s, [&] { return count_locked(kind, name) > 0; });
  }
  int count(const std::string& kind, const std::string& name) {
    std::lock_guard lock(mu_);
    return count_locked(kind, name);
  }
  bool any_named(const std::string& name) {
    std::lock_guard lock(mu_);
    for (const auto& e : events_) {
      if (e["filename"] == name) return true;
    }
    return false;
  }
  std::vector<json> all() {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  int count_locked(const std::string& kind, const std::string& name) {
    int n = 0;
    for (const auto& e : events_) n += e["eventType"] == kind && e["filename"] == name;
    return n;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<json> events_;
};

class Watching : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root); }
  void TearDown() override { (void)unwatch_folder(state, root.string()); }
  void watch() { ASSERT_TRUE(watch_folder(state, log, root.string()).ok()); }
  // A marker change that is reported: once seen, everything before it was too.
  void sync_point(const std::string& name) {
    write_file(root / name, "x");
    ASSERT_TRUE(log.wait_for("Create(Any)", name)) << name;
  }
  TempDir d;
  fs::path root = d / "sync";
  WatcherState state;
  EventLog log;
};

TEST_F(Watching, ReportsCreateModifyRenameAndRemoveByName) {
  watch();
  write_file(root / "a.txt", "one");
  ASSERT_TRUE(log.wait_for("Create(Any)", "a.txt"));
  ASSERT_TRUE(log.wait_for("Modify(Any)", "a.txt"));
  fs::rename(root / "a.txt", root / "b.txt");
  ASSERT_TRUE(log.wait_for("Modify(Name(From))", "a.txt"));
  ASSERT_TRUE(log.wait_for("Modify(Name(To))", "b.txt"));
  fs::remove(root / "b.txt");
  ASSERT_TRUE(log.wait_for("Remove(Any)", "b.txt"));
  for (const auto& e : log.all()) EXPECT_EQ(e["folderPath"], root.string());
}

TEST_F(Watching, NewAndRenamedSubfoldersAreWatchedAndReportNamesOnly) {
  watch();
  fs::create_directories(root / "docs/deep");
  ASSERT_TRUE(log.wait_for("Create(Any)", "docs"));
  // Give the walker a moment by way of a reported change, then write deep down.
  sync_point("m1");
  write_file(root / "docs/deep/report.pdf", "r");
  ASSERT_TRUE(log.wait_for("Create(Any)", "report.pdf"));
  fs::rename(root / "docs", root / "papers");
  ASSERT_TRUE(log.wait_for("Modify(Name(To))", "papers"));
  write_file(root / "papers/deep/after.txt", "a");
  ASSERT_TRUE(log.wait_for("Create(Any)", "after.txt"));
  // A folder moved in from outside is watched too.
  write_file(d / "elsewhere/inner/x.txt", "x");
  fs::rename(d / "elsewhere", root / "moved-in");
  ASSERT_TRUE(log.wait_for("Modify(Name(To))", "moved-in"));
  sync_point("m2");
  write_file(root / "moved-in/inner/y.txt", "y");
  ASSERT_TRUE(log.wait_for("Create(Any)", "y.txt"));
}

TEST_F(Watching, FilesMadeInANewFolderRightAwayAreReported) {
  watch();
  for (int i = 0; i < 20; ++i) write_file(root / ("burst" + std::to_string(i)) / "inner/f.txt", "x");
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(log.wait_for("Create(Any)", "f.txt")) << i;
    ASSERT_TRUE(log.wait_for("Create(Any)", "burst" + std::to_string(i)));
  }
  // Every one of the twenty files was reported at least once.
  for (int tries = 0; tries < 500 && log.count("Create(Any)", "f.txt") < 20; ++tries) std::this_thread::sleep_for(10ms);
  EXPECT_GE(log.count("Create(Any)", "f.txt"), 20);
}

// A tree 10,000 folders deep is walked without taking the watcher's thread down.
TEST_F(Watching, ATreeTenThousandFoldersDeepIsWalkedAndWatchingGoesOn) {
  testing::make_deep_tree(root / "deep", 10000, "bottom.txt");
  watch();
  sync_point("m1");
  std::string rel = "deep";
  for (int i = 0; i < 50; ++i) rel += "/d";
  write_file(root / rel / "low.txt", "l");
  ASSERT_TRUE(log.wait_for("Create(Any)", "low.txt"));
  (void)unwatch_folder(state, root.string());
  fs::remove(root / rel / "low.txt");
  testing::remove_deep_tree(root / "deep", "bottom.txt");
}

TEST_F(Watching, ReservedNamesAndTopLevelTrashAreFilteredOut) {
  fs::create_directories(root / ".nuvok-trash/sub");
  fs::create_directories(root / "docs/.nuvok-trash");
  watch();
  sync_point("start");
  for (const char* rel : {"Nu-Vok (do not delete).txt", ".nuvok-index.json", ".nuvok-index.json.tmp", "x.nuvok-part",
                          ".nuvok-trash/gone.txt", ".nuvok-trash/sub/deeper.txt"}) {
    write_file(root / rel, "x");
  }
  write_file(root / "docs/.nuvok-trash/shown.txt", "x");
  ASSERT_TRUE(log.wait_for("Create(Any)", "shown.txt"));
  sync_point("end");
  for (const char* name : {"Nu-Vok (do not delete).txt", ".nuvok-index.json", ".nuvok-index.json.tmp", "x.nuvok-part",
                           "gone.txt", "deeper.txt", ".nuvok-trash"}) {
    EXPECT_FALSE(log.any_named(name)) << name;
  }
}

TEST_F(Watching, LifecycleOneWatchPerTextAndMissingFolderCreated) {
  fs::path missing = d / "not/yet";
  ASSERT_TRUE(watch_folder(state, log, missing.string()).ok());
  EXPECT_TRUE(fs::is_directory(missing));
  ASSERT_TRUE(watch_folder(state, log, missing.string()).ok());
  EXPECT_EQ(state.watchers.size(), 1u);
  ASSERT_TRUE(unwatch_folder(state, missing.string()).ok());
  EXPECT_TRUE(state.watchers.empty());
  EXPECT_TRUE(unwatch_folder(state, "/never/watched").ok());

  watch();
  ASSERT_TRUE(unwatch_folder(state, root.string()).ok());
  write_file(root / "after-unwatch.txt", "x");
  // A second watcher on the same folder sees the change; the stopped one reports nothing.
  EventLog other;
  ASSERT_TRUE(watch_folder(state, other, root.string()).ok());
  write_file(root / "seen.txt", "x");
  ASSERT_TRUE(other.wait_for("Create(Any)", "seen.txt"));
  EXPECT_FALSE(log.any_named("after-unwatch.txt"));
  EXPECT_FALSE(log.any_named("seen.txt"));

  // A bound folder whose files are known is not made again when it is missing.
  fs::path gone = d / "unplugged/drive";
  ASSERT_TRUE(watch_folder(state, log, gone.string(), false).ok());
  EXPECT_FALSE(fs::exists(d / "unplugged"));
  EXPECT_FALSE(state.watchers.contains(gone.string()));

  // A path that is a file cannot be watched.
  write_file(d / "plain.txt", "x");
  EXPECT_FALSE(watch_folder(state, log, (d / "plain.txt").string()).ok());
  // `other` ends with this test body: its watcher must not outlive it.
  ASSERT_TRUE(unwatch_folder(state, root.string()).ok());
}

// The sync folder goes away and comes back at its path: edits in it are seen again.
TEST_F(Watching, AFolderPutBackIsWatchedAgainAndNeverMadeMeanwhile) {
  watch();
  write_file(root / "docs/a.txt", "a");
  sync_point("start");
  const std::string self = root.filename().string();
  struct Case {
    const char* how;
    std::function<void()> take_away;
    std::function<void()> put_back;
  };
  const fs::path away = d / "away";
  const Case cases[] = {
      {"moved off and back", [&] { fs::rename(root, away); }, [&] { fs::rename(away, root); }},
      {"removed and made anew", [&] { fs::remove_all(root); }, [&] { fs::create_directories(root / "docs"); }},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const int returns = log.count("Modify(Any)", self);
    c.take_away();
    // Edits where the folder went are not the folder's, and the path is not made again.
    if (fs::exists(away)) write_file(away / "docs/elsewhere.txt", "x");
    std::this_thread::sleep_for(600ms);
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(log.count("Create(Any)", "elsewhere.txt"), 0);
    c.put_back();
    // Coming back is reported, so the page looks at the folder at once.
    for (int tries = 0; tries < 500 && log.count("Modify(Any)", self) == returns; ++tries) std::this_thread::sleep_for(10ms);
    ASSERT_GT(log.count("Modify(Any)", self), returns);
    const std::string name = "edit" + std::to_string(++round) + ".txt";
    write_file(root / "docs" / name, "after");
    ASSERT_TRUE(log.wait_for("Create(Any)", name));
  }
}

TEST(FolderChangePayload, FiltersAndNamesOnly) {
  const std::string folder = "/s/Sync";
  auto p = folder_change_payload(folder, {ChangeKind::Modify, "/s/Sync/docs/report.pdf"});
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (json{{"folderPath", folder}, {"eventType", "Modify(Any)"}, {"filename", "report.pdf"}}));
  EXPECT_FALSE(folder_change_payload(folder, {ChangeKind::Create, "/s/Sync/.nuvok-trash/a/b.txt"}));
  EXPECT_FALSE(folder_change_payload(folder, {ChangeKind::Create, "/s/Sync/.nuvok-trash"}));
  EXPECT_TRUE(folder_change_payload(folder, {ChangeKind::Create, "/s/Sync/docs/.nuvok-trash/b.txt"}));
  EXPECT_FALSE(folder_change_payload(folder, {ChangeKind::Create, "/s/Sync/a/movie.nuvok-part"}));
  EXPECT_TRUE(folder_change_payload(folder + "/", {ChangeKind::Create, "/s/Sync/a.txt"}));
  EXPECT_FALSE(folder_change_payload(folder + "/", {ChangeKind::Create, "/s/Sync/.nuvok-trash/x"}));
}

}  // namespace
}  // namespace nuvok
