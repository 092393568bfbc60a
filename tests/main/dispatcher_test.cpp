#include "main/dispatcher.h"

#include <gtest/gtest.h>

#include "fake_app.h"
#include "main/base_icon_state.h"
#include "main/command_registry.h"
#include "screen_input/input_inject_state.h"
#include "screen_input/screen_stream_state.h"
#include "sync_files/hash_cache_state.h"
#include "sync_files/watcher_state.h"

namespace nuvok {
namespace {

using testing::FakeApp;

struct Answer {
  int count = 0;
  bool ok = false;
  json value;
};

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    table.add("echo_u32", CommandMode::Sync, [](const CommandCall& c) -> Result<json> {
      auto a = c.args();
      return json(a.u32("count"));
    });
    table.add("two_keys", CommandMode::Sync, [](const CommandCall& c) -> Result<json> {
      auto a = c.args();
      std::string f = a.text("folderPath");
      std::string r = a.text("relativePath");
      return json(f + "|" + r);
    });
    table.add("fails", CommandMode::Sync, [](const CommandCall&) -> Result<json> { return make_error("nope"); });
    table.add("nothing", CommandMode::Sync, [](const CommandCall&) -> Result<json> { return json(); });
    table.add("async_echo", CommandMode::Async, [](const CommandCall& c) -> Result<json> {
      return json(c.args().text("text"));
    });
  }

  Answer call(const std::string& name, const char* payload) {
    auto answer = std::make_shared<Answer>();
    CommandCall c{name, Payload::from_json(json::parse(payload)), &app.window, &app};
    dispatcher.dispatch(std::move(c), Resolver([answer](bool ok, const json& v) {
                          ++answer->count;
                          answer->ok = ok;
                          answer->value = v;
                        }));
    return *answer;
  }

  FakeApp app;
  CommandTable table;
  Dispatcher dispatcher{table, app.runner};
};

TEST_F(DispatcherTest, NamesMatchByteForByte) {
  for (const char* name : {"Echo_U32", "echo_u32 ", " echo_u32", "ECHO_U32", ""}) {
    Answer a = call(name, R"({"count":1})");
    EXPECT_FALSE(a.ok) << name;
    EXPECT_EQ(a.value, json(std::string("Command ") + name + " not found"));
  }
  EXPECT_TRUE(call("echo_u32", R"({"count":1})").ok);
}

TEST_F(DispatcherTest, SyncRepliesAndRejectsOnce) {
  Answer ok = call("echo_u32", R"({"count":4294967295,"extra":"ignored"})");
  EXPECT_EQ(ok.count, 1);
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.value, json(4294967295u));

  Answer none = call("nothing", "{}");
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.value.is_null());

  Answer err = call("fails", "{}");
  EXPECT_EQ(err.count, 1);
  EXPECT_FALSE(err.ok);
  EXPECT_EQ(err.value, json("nope"));
}

TEST_F(DispatcherTest, FirstMissingKeyInReadingOrderIsNamed) {
  Answer a = call("two_keys", "{}");
  EXPECT_EQ(a.value, json("invalid args `folderPath` for command `two_keys`: command two_keys missing required key "
                          "folderPath"));
  Answer b = call("two_keys", R"({"folderPath":"/a"})");
  EXPECT_EQ(b.value, json("invalid args `relativePath` for command `two_keys`: command two_keys missing required "
                          "key relativePath"));
}

TEST_F(DispatcherTest, AsyncCallsRunOnTheRunnerAndMayAnswerOutOfOrder) {
  std::vector<std::string> order;
  auto record = [&](bool, const json& v) { order.push_back(v.get<std::string>()); };
  dispatcher.dispatch(CommandCall{"async_echo", Payload::from_json(json::parse(R"({"text":"first"})")), nullptr, &app},
                      Resolver(record));
  dispatcher.dispatch(CommandCall{"async_echo", Payload::from_json(json::parse(R"({"text":"second"})")), nullptr,
                                  &app},
                      Resolver(record));
  EXPECT_TRUE(order.empty());  // nothing ran on the calling thread
  ASSERT_EQ(app.runner.tasks.size(), 2u);
  app.runner.run_at(1);
  app.runner.run_at(0);
  EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
}

TEST_F(DispatcherTest, AsyncArgumentErrorsAreReadInsideTheTask) {
  Answer a;
  dispatcher.dispatch(CommandCall{"async_echo", Payload::from_json(json::object()), nullptr, &app},
                      Resolver([&](bool ok, const json& v) {
                        ++a.count;
                        a.ok = ok;
                        a.value = v;
                      }));
  EXPECT_EQ(a.count, 0);
  app.runner.run_at(0);
  EXPECT_EQ(a.count, 1);
  EXPECT_EQ(a.value, json("invalid args `text` for command `async_echo`: command async_echo missing required key "
                          "text"));
}

TEST(Resolver, AnswersExactlyOnceAndNeverLeavesACallHanging) {
  int answers = 0;
  bool last_ok = true;
  {
    Resolver r([&](bool ok, const json&) {
      ++answers;
      last_ok = ok;
    });
    r.resolve(1);
    r.reject("late");
    r.resolve(2);
  }
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(last_ok);
  { Resolver dropped([&](bool ok, const json&) { ++answers, last_ok = ok; }); }
  EXPECT_EQ(answers, 2);
  EXPECT_FALSE(last_ok);
}

TEST(StateRegistry, SecondRegistrationOfATypeIsRefused) {
  struct SomeState {};
  StateRegistry r;
  r.manage(std::make_shared<SomeState>());
  try {
    r.manage(std::make_shared<SomeState>());
    FAIL();
  } catch (const StateAlreadyManaged& e) {
    EXPECT_NE(std::string(e.what()).find("' is already being managed"), std::string::npos);
    EXPECT_EQ(std::string(e.what()).rfind("state for type '", 0), 0u);
  }
  EXPECT_EQ(StateRegistry::not_managed_text("state", "get_files"),
            "state not managed for field `state` on command `get_files`. You must call `.manage()` before using "
            "this command");
}

// Every name the shell registers is one of the page's commands, with its mode.
TEST(CommandRegistry, RegistersOnlyKnownCommandsWithTheirModes) {
  const std::map<std::string, CommandMode> known = {
      {"win_show", CommandMode::Async}, {"win_minimize", CommandMode::Sync},
      {"win_toggle_maximize", CommandMode::Sync}, {"win_close", CommandMode::Sync},
      {"set_keep_in_taskbar", CommandMode::Sync}, {"set_badge_count", CommandMode::Sync},
      {"enable_keyboard_capture", CommandMode::Sync}, {"disable_keyboard_capture", CommandMode::Sync},
      {"get_files", CommandMode::Async}, {"hash_file", CommandMode::Async},
      {"read_file_chunk", CommandMode::Async}, {"write_file_chunk", CommandMode::Async},
      {"delete_file", CommandMode::Async}, {"rename_file", CommandMode::Async},
      {"copy_files_to_folder", CommandMode::Async}, {"open_file", CommandMode::Async},
      {"show_in_folder", CommandMode::Async}, {"open_folder", CommandMode::Sync},
      {"pick_folder", CommandMode::Async}, {"get_default_sync_path", CommandMode::Sync},
      {"watch_folder", CommandMode::Sync}, {"unwatch_folder", CommandMode::Sync},
      {"get_own_data_paths", CommandMode::Sync},
      {"capture_screen", CommandMode::Async}, {"capture_screen_jpeg", CommandMode::Async},
      {"restore_pre_screenshot_window", CommandMode::Sync}, {"start_screen_stream", CommandMode::Sync},
      {"stop_screen_stream", CommandMode::Sync}, {"simulate_input", CommandMode::Sync},
      {"register_screenshot_hotkey", CommandMode::Sync}, {"unregister_screenshot_hotkey", CommandMode::Sync},
      {"register_context_menu", CommandMode::Sync}, {"unregister_context_menu", CommandMode::Sync},
      {"is_run_on_startup", CommandMode::Sync}, {"set_run_on_startup", CommandMode::Sync},
      {"read_clipboard", CommandMode::Async}, {"write_clipboard", CommandMode::Async},
      {"get_or_create_device_key", CommandMode::Sync}, {"overwrite_device_key", CommandMode::Sync},
      {"download_and_install_update", CommandMode::Async},
      // While another device controls this screen: the window put back after it, the tray naming it.
      {"remember_pre_remote_window", CommandMode::Sync}, {"restore_pre_remote_window", CommandMode::Sync},
      {"set_remote_controller", CommandMode::Sync},
  };
  ASSERT_EQ(known.size(), 43u);
  ShellExtensions ext;
  register_modules(ext);
  for (const auto& [name, mode] : known) {
    if (const auto* e = ext.commands.find(name)) {
      EXPECT_EQ(e->mode, mode) << name;
    }
  }
  std::size_t found = 0;
  for (const auto& [name, mode] : known) found += ext.commands.find(name) ? 1 : 0;
  EXPECT_EQ(found, ext.commands.size()) << "a registered command is not one of the page's commands";
}

// The states the commands read exist once the modules' states are managed, and
// only once: a second round is refused as the program refuses it at start-up.
TEST(CommandRegistry, ModulesManageTheStatesTheirCommandsRead) {
  ShellExtensions ext;
  register_modules(ext);
  StateRegistry states;
  manage_module_states(ext, states);
  EXPECT_NE(states.try_get<WatcherState>(), nullptr);
  EXPECT_NE(states.try_get<HashCacheState>(), nullptr);
  EXPECT_NE(states.try_get<BaseIconState>(), nullptr);
  EXPECT_NE(states.try_get<ScreenStreamState>(), nullptr);
  EXPECT_NE(states.try_get<InputInjectState>(), nullptr);
  EXPECT_THROW(manage_module_states(ext, states), StateAlreadyManaged);
}

// A remote-control request records how the window stood before the request
// brought it forward; the session's end puts it back so, whatever showed or
// hid it in between.
TEST(RemoteWindow, TheSessionsEndPutsTheWindowBackAsTheRequestFoundIt) {
  ShellExtensions ext;
  register_modules(ext);
  FakeApp app;
  manage_module_states(ext, app.registry);
  Dispatcher dispatcher{ext.commands, app.runner};
  auto run = [&](const std::string& name) {
    bool ok = false;
    json value;
    CommandCall c{name, Payload::from_json(json::object()), &app.window, &app};
    dispatcher.dispatch(std::move(c), Resolver([&](bool k, const json& v) {
                          ok = k;
                          value = v;
                        }));
    EXPECT_TRUE(ok && value.is_null()) << name << " " << value;
  };
  struct Case {
    bool visible, minimized;
    std::vector<std::string> restore;
  };
  const Case cases[] = {
      {false, false, {"hide"}},
      {true, true, {"show_minimized_inactive"}},
      {true, false, {"keep_taskbar", "show", "unminimize", "set_focus"}},
  };
  for (const Case& c : cases) {
    app.window.visible = c.visible;
    app.window.minimized = c.minimized;
    run("remember_pre_remote_window");
    // The request shows the window, the session's screen stream hides it.
    app.window.visible = false;
    app.window.minimized = false;
    app.window.calls.clear();
    run("restore_pre_remote_window");
    EXPECT_EQ(app.window.calls, c.restore) << c.visible << c.minimized;
  }
}

}  // namespace
}  // namespace nuvok
