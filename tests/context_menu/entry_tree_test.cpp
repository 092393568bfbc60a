#include "context_menu/entry_tree.h"

#include <gtest/gtest.h>

#include "context_menu/folder_entry_store.h"
#include "temp_dir.h"

namespace nuvok {
namespace {

// Records every store operation in order; can fail the n-th create or write.
class RecordingStore : public MenuEntryStore {
 public:
  Status create_key(const std::string& path) override { return op("key " + path); }
  Status set_value(const std::string& path, const std::string& name, const std::string& data) override {
    return op("value " + path + " [" + name + "]=" + data);
  }
  void delete_tree(const std::string& path) override { log.push_back("delete " + path); }

  Status op(std::string line) {
    if (fail_at == writes++) return make_error("Access is denied. (os error 5)");
    log.push_back(std::move(line));
    return {};
  }
  std::vector<std::string> log;
  int writes = 0;
  int fail_at = -1;
};

const std::string kExe = "/opt/Nu Vok/nuvok";
auto exists = [](const std::string&) { return true; };

std::vector<MenuDevice> example() {
  return {{"a1", "Laptop", {{7, "Docs", "/d"}, {9, "Photos", "/p"}}}, {"b2", "Phone", {{12, "Inbox", "/i"}}}};
}

std::vector<std::string> expected_root(const std::string& r, const std::string& ph) {
  const std::string icon = kExe + ",0";
  auto cmd = [&](int id) { return "\"" + kExe + "\" --send " + std::to_string(id) + " \"" + ph + "\""; };
  return {
      "key " + r,
      "value " + r + " [MUIVerb]=Nu-Vok",
      "value " + r + " [Icon]=" + icon,
      "value " + r + " [SubCommands]=",
      "key " + r + "\\shell\\000_a1",
      "value " + r + "\\shell\\000_a1 [MUIVerb]=Laptop",
      "value " + r + "\\shell\\000_a1 [Icon]=" + icon,
      "value " + r + "\\shell\\000_a1 [SubCommands]=",
      "key " + r + "\\shell\\000_a1\\shell\\000_7",
      "value " + r + "\\shell\\000_a1\\shell\\000_7 [MUIVerb]=Docs",
      "value " + r + "\\shell\\000_a1\\shell\\000_7 [Icon]=" + icon,
      "key " + r + "\\shell\\000_a1\\shell\\000_7\\command",
      "value " + r + "\\shell\\000_a1\\shell\\000_7\\command []=" + cmd(7),
      "key " + r + "\\shell\\000_a1\\shell\\001_9",
      "value " + r + "\\shell\\000_a1\\shell\\001_9 [MUIVerb]=Photos",
      "value " + r + "\\shell\\000_a1\\shell\\001_9 [Icon]=" + icon,
      "key " + r + "\\shell\\000_a1\\shell\\001_9\\command",
      "value " + r + "\\shell\\000_a1\\shell\\001_9\\command []=" + cmd(9),
      "key " + r + "\\shell\\001_b2",
      "value " + r + "\\shell\\001_b2 [MUIVerb]=Phone",
      "value " + r + "\\shell\\001_b2 [Icon]=" + icon,
      "key " + r + "\\shell\\001_b2\\command",
      "value " + r + "\\shell\\001_b2\\command []=" + cmd(12),
  };
}

const std::vector<std::string> kDeletes = {
    "delete Software\\Classes\\*\\shell\\NuVok",
    "delete Software\\Classes\\Directory\\shell\\NuVok",
    "delete Software\\Classes\\Directory\\Background\\shell\\NuVok",
};

TEST(EntryTree, ExampleWritesTheThreeTreesInOrder) {
  RecordingStore store;
  ASSERT_TRUE(register_context_menu_entries(kExe, example(), store, exists).ok());
  std::vector<std::string> want = kDeletes;
  for (auto [r, ph] : {std::pair{"Software\\Classes\\*\\shell\\NuVok", "%1"},
                       std::pair{"Software\\Classes\\Directory\\shell\\NuVok", "%1"},
                       std::pair{"Software\\Classes\\Directory\\Background\\shell\\NuVok", "%V"}}) {
    auto part = expected_root(r, ph);
    want.insert(want.end(), part.begin(), part.end());
  }
  EXPECT_EQ(store.log, want);
}

TEST(EntryTree, NothingToShowRemovesTheTreesWithoutTestingTheExecutable) {
  for (auto devices : {std::vector<MenuDevice>{}, std::vector<MenuDevice>{{"a", "A", {}}, {"b", "B", {}}}}) {
    RecordingStore store;
    bool asked = false;
    auto probe = [&](const std::string&) { return asked = true; };
    ASSERT_TRUE(register_context_menu_entries(kExe, devices, store, probe).ok());
    EXPECT_EQ(store.log, kDeletes);
    EXPECT_FALSE(asked);
  }
}

TEST(EntryTree, MissingExecutableLeavesNoTrees) {
  RecordingStore store;
  Status s = register_context_menu_entries(kExe, example(), store, [](const std::string&) { return false; });
  EXPECT_EQ(s.error(), "Executable not found: " + kExe);
  EXPECT_EQ(store.log, kDeletes);
}

TEST(EntryTree, FailureMidwayKeepsWhatWasWritten) {
  // Creating the second device's key (op 18 of the first tree) fails.
  RecordingStore store;
  store.fail_at = 18;
  Status s = register_context_menu_entries(kExe, example(), store, exists);
  EXPECT_EQ(s.error(), "create Software\\Classes\\*\\shell\\NuVok\\shell\\001_b2: Access is denied. (os error 5)");
  EXPECT_EQ(store.log.size(), 3u + 18u);
  // A failed value write reports the store's text alone.
  RecordingStore values;
  values.fail_at = 1;
  EXPECT_EQ(register_context_menu_entries(kExe, example(), values, exists).error(), "Access is denied. (os error 5)");
  EXPECT_EQ(values.log.size(), 4u);
}

TEST(EntryTree, PositionsCountSkippedDevicesAndKeyNamesAreSanitized) {
  std::vector<MenuDevice> devices{{"x/y", "A", {{1, "a", ""}, {-5, "b", ""}}},
                                  {"skipped", "B", {}},
                                  {"", "C", {{3, "c", ""}}}};
  auto groups = build_send_groups(devices);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].key_name, "000_x_y");
  EXPECT_EQ(groups[0].entries[1].key_name, "001_-5");
  EXPECT_EQ(groups[1].key_name, "002__");
  EXPECT_EQ(position_key_name(1000, "d"), "1000_d");
  EXPECT_EQ(position_key_name(12, "d"), "012_d");
  EXPECT_EQ(sanitize_key_name("\"*/:<>?\\|"), "_________");
  EXPECT_EQ(sanitize_key_name(std::string("a\x01 b\x7F\xC2\x85.\xD8\xB5", 10)), "a_ b__.\xD8\xB5");
  EXPECT_EQ(sanitize_key_name(""), "_");
  EXPECT_EQ(send_command_line("C:\\p.exe", -5, "%V"), "\"C:\\p.exe\" --send -5 \"%V\"");
}

TEST(FolderEntryStore, KeysAreFoldersValuesAreFiles) {
  testing::TempDir tmp;
  FolderEntryStore store(tmp / "send-menu");
  ASSERT_TRUE(register_context_menu_entries(kExe, example(), store, exists).ok());
  auto key = tmp / "send-menu/Software/Classes/*/shell/NuVok/shell/001_b2";
  EXPECT_EQ(testing::slurp(key / "=MUIVerb"), "Phone");
  EXPECT_EQ(testing::slurp(key / "command/="), "\"" + kExe + "\" --send 12 \"%1\"");
  EXPECT_EQ(testing::slurp(tmp / "send-menu/Software/Classes/Directory/Background/shell/NuVok/=SubCommands"), "");
  // A key name too long for a folder fails as the system says.
  std::vector<MenuDevice> long_id{{std::string(300, 'a'), "n", {{1, "l", ""}}}};
  EXPECT_EQ(register_context_menu_entries(kExe, long_id, store, exists).error(),
            "create Software\\Classes\\*\\shell\\NuVok\\shell\\000_" + std::string(300, 'a') +
                ": File name too long (os error 36)");
  EXPECT_FALSE(std::filesystem::exists(key));
  unregister_context_menu_entries(store);
  unregister_context_menu_entries(store);
  EXPECT_TRUE(std::filesystem::is_empty(tmp / "send-menu/Software/Classes/*/shell"));
  EXPECT_EQ(store.create_key("Software\\..\\x").error(), "Invalid argument (os error 22)");
}

}  // namespace
}  // namespace nuvok
