#include <gtest/gtest.h>
#include <stdlib.h>

#include "../main/fake_app.h"
#include "context_menu/register.h"
#include "temp_dir.h"

namespace nuvok {
namespace {

class App : public testing::FakeApp {
 public:
  std::filesystem::path executable_path() const override { return exe; }
  std::filesystem::path exe = "/bin/sh";
};

class ContextMenuCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (tmp / "share").c_str(), 1);
    app.app_paths.data_dir = tmp / "config/app";
    register_context_menu_module(ext);
  }
  Result<json> call(const std::string& name, json payload) {
    CommandCall c{name, Payload::from_json(std::move(payload)), &app.window, &app};
    try {
      return ext.commands.find(name)->body(c);
    } catch (const std::exception& e) {
      return make_error(e.what());
    }
  }
  testing::TempDir tmp;
  App app;
  ShellExtensions ext;
};

const json kDevices = json::parse(R"([{"id":"a1","name":"Laptop","folders":[[7,"Docs","/d"],[9,"Photos","/p"]]},
                                      {"id":"b2","name":"Phone","folders":[[12,"Inbox","/i"]]}])");

TEST_F(ContextMenuCommands, RegisterWritesTargetsTreeAndEntriesUnregisterRemovesEntries) {
  auto reply = call("register_context_menu", {{"devices", kDevices}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_TRUE(reply->is_null());
  const auto data = app.app_paths.data_dir;
  EXPECT_EQ(testing::slurp(data / "menu-targets.json").substr(0, 21), "[\n  {\n    \"id\": \"a1\",");
  EXPECT_TRUE(std::filesystem::exists(data / "send-menu/Software/Classes/Directory/shell/NuVok/shell/000_a1/shell/001_9/command/="));
  EXPECT_TRUE(std::filesystem::exists(tmp / "share/nautilus/scripts/Nu-Vok/Laptop/Photos"));

  ASSERT_TRUE(call("unregister_context_menu", json::array({1})).ok());
  EXPECT_FALSE(std::filesystem::exists(data / "send-menu/Software/Classes/*/shell/NuVok"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "share/nautilus/scripts/Nu-Vok"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "share/kio/servicemenus/app.nuvok.desktop.send-000.desktop"));
  EXPECT_TRUE(std::filesystem::exists(data / "menu-targets.json"));
  EXPECT_TRUE(call("unregister_context_menu", json::object()).ok());
}

TEST_F(ContextMenuCommands, ArgumentErrorsWriteNothing) {
  const std::string prefix = "invalid args `devices` for command `register_context_menu`: ";
  EXPECT_EQ(call("register_context_menu", json::object()).error(),
            prefix + "command register_context_menu missing required key devices");
  EXPECT_EQ(call("register_context_menu", {{"devices", nullptr}}).error(),
            prefix + "invalid type: null, expected a sequence");
  EXPECT_EQ(call("register_context_menu", {{"devices", json::array({"x"})}}).error(),
            prefix + "invalid type: string \"x\", expected struct MenuDevice");
  EXPECT_FALSE(std::filesystem::exists(app.app_paths.data_dir));
}

TEST_F(ContextMenuCommands, MissingExecutableStillReplacesTheTargetsFile) {
  app.exe = tmp / "gone";
  EXPECT_EQ(call("register_context_menu", {{"devices", kDevices}}).error(),
            "Executable not found: " + (tmp / "gone").string());
  EXPECT_TRUE(std::filesystem::exists(app.app_paths.data_dir / "menu-targets.json"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "share/nautilus/scripts/Nu-Vok"));
  ASSERT_TRUE(call("register_context_menu", {{"devices", json::array()}}).ok());
  EXPECT_EQ(testing::slurp(app.app_paths.data_dir / "menu-targets.json"), "[]");
}

}  // namespace
}  // namespace nuvok
