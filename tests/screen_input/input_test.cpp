#include <gtest/gtest.h>

#include <cmath>

#include "fakes.h"
#include "screen_input/input_inject.h"
#include "screen_input/key_names.h"

namespace nuvok {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::RecordingSimulator;

InputKey ch(char32_t c) { return InputKey::character_key(c); }
InputKey named(uint16_t v) { return InputKey::named(v); }

TEST(KeyNames, CodeTableAndPrefixRules) {
  const std::pair<const char*, std::optional<InputKey>> cases[] = {
      {"KeyQ", ch('q')},          {"KeyA", ch('a')},          {"Digit1", ch('1')},
      {"Numpad7", ch('7')},       {"NumpadAdd", std::nullopt}, {"NumpadEnter", named(vk::Return)},
      {"Enter", named(vk::Return)}, {"ControlRight", named(vk::Control)}, {"MetaRight", named(vk::LWin)},
      {"AltRight", named(vk::Menu)}, {"ShiftLeft", named(vk::Shift)}, {"F1", named(vk::F1)},
      {"F24", named(vk::F24)},    {"F0", std::nullopt},       {"F25", std::nullopt},
      {"F01", std::nullopt},      {"f1", std::nullopt},       {"keya", std::nullopt},
      {"tab", std::nullopt},      {"", std::nullopt},         {"Key", std::nullopt},
      {"KeyAB", std::nullopt},    {"Quote", std::nullopt},    {"ContextMenu", named(vk::Apps)},
      {"PrintScreen", named(vk::Snapshot)}, {"Space", named(vk::Space)}, {"Key1", ch('1')},
  };
  for (const auto& [code, key] : cases) EXPECT_EQ(key_from_code(code), key) << code;
}

TEST(KeyNames, NameTableLowerCasesFirst) {
  const std::pair<const char*, InputKey> cases[] = {
      {" ", named(vk::Space)},       {"Space", named(vk::Space)},   {"ENTER", named(vk::Return)},
      {"Enter", named(vk::Return)},  {"enter", named(vk::Return)},  {" enter", ch(0)},
      {"A", ch('a')},                {"!", ch('!')},                {"+", ch('+')},
      {"\xC3\xA9", ch(0)},           {"", ch(0)},                   {"Dead", ch(0)},
      {"Unidentified", ch(0)},       {"AltGraph", ch(0)},           {"F12", named(vk::F1 + 11)},
      {"f25", ch(0)},                {"f0", ch(0)},                 {"Esc", named(vk::Escape)},
      {"Del", named(vk::Delete)},    {"ArrowUp", named(vk::Up)},    {"Command", named(vk::LWin)},
      {"Win", named(vk::LWin)},      {"ScrollLock", named(vk::Scroll)}, {"PageDown", named(vk::Next)},
      {"\xE2\x84\xAA", ch('k')},                  // KELVIN SIGN lower-cases to "k"
      {"BAC\xE2\x84\xAASPACE", named(vk::Back)},  // and so spells a name
      {"\xE2\x82\xAC", ch(0)},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(key_from_name(name), key) << name;
}

struct InputRig {
  InputInjectState state;
  FakeClock clock;
  RecordingSimulator* sim = nullptr;
  int creations = 0;
  int monitor_queries = 0;
  std::string create_error;
  Result<std::optional<MonitorRect>> monitor = std::optional<MonitorRect>(MonitorRect{0, 0, 800, 600});
  std::vector<std::string> sleeps;
  InputPlatform platform;

  InputRig() {
    platform.create_simulator = [this]() -> Result<std::unique_ptr<InputSimulator>> {
      ++creations;
      if (!create_error.empty()) return make_error(create_error);
      auto s = std::make_unique<RecordingSimulator>();
      sim = s.get();
      return std::unique_ptr<InputSimulator>(std::move(s));
    };
    platform.current_monitor = [this] {
      ++monitor_queries;
      return monitor;
    };
    platform.clock = &clock;
    platform.sleep = [this](std::chrono::milliseconds d) {
      sleeps.push_back(std::to_string(d.count()));
      if (sim) sim->ops.push_back("pause " + std::to_string(d.count()));
    };
  }
  Status send(InputRecord r) { return simulate_input(state, r, platform); }
  std::vector<std::string> ops() const { return sim ? sim->ops : std::vector<std::string>{}; }
};

InputRecord rec(std::string type, std::optional<double> x = {}, std::optional<double> y = {},
                std::optional<std::string> button = {}, std::optional<std::string> key = {},
                std::optional<std::string> code = {}) {
  return InputRecord{std::move(type), x, y, std::move(button), std::move(key), std::move(code)};
}

TEST(SimulateInput, InjectsEachEventType) {
  struct Case {
    InputRecord record;
    std::vector<std::string> ops;
  };
  const Case cases[] = {
      {rec("mousemove", 0.5, 0.5), {"move 400,300"}},
      {rec("mousemove", 0.99999, 0), {"move 799,0"}},
      {rec("mousemove", 1, 1), {"move 800,600"}},
      {rec("mousemove", -0.25, 0), {"move -200,0"}},
      {rec("mousemove", 0.5), {}},
      {rec("mousedown", 0.5), {"press left"}},
      {rec("mousedown", 0.25, 0.5, "right"), {"move 200,300", "press right"}},
      {rec("mouseup", {}, {}, "middle"), {"release middle"}},
      {rec("mousedown", {}, {}, "Right"), {"press left"}},
      {rec("dblclick", 0.9, 0.9, "left"), {"click left", "pause 50", "click left"}},
      {rec("wheel", 2.9, -0.5), {"vwheel 2"}},
      {rec("wheel", -3), {"vwheel -3"}},
      {rec("wheel", {}, 4), {"hwheel 4"}},
      {rec("wheel"), {}},
      {rec("wheel", 5000, -1e12), {"vwheel 20", "hwheel -20"}},  // one event scrolls at most 20 notches
      {rec("keydown", {}, {}, {}, {}, "KeyA"), {}},
      {rec("keydown", {}, {}, {}, "q", "KeyQ"), {"down char113"}},
      {rec("keyup", {}, {}, {}, "Escape", "Unidentified"), {"up vk27"}},
      {rec("keydown", {}, {}, {}, "Unidentified", "Unidentified"), {"down char0"}},
      {rec("keydown", {}, {}, {}, "+", "NumpadAdd"), {"down char43"}},
      {rec("click", 0.5, 0.5), {}},
  };
  for (const Case& c : cases) {
    InputRig rig;
    ASSERT_TRUE(rig.send(c.record).ok()) << c.record.event_type;
    EXPECT_EQ(rig.ops(), c.ops) << c.record.event_type;
  }
}

TEST(SimulateInput, AddsTheMonitorOriginAndSaturates) {
  InputRig rig;
  rig.monitor = std::optional<MonitorRect>(MonitorRect{1920, 100, 1280, 1024});
  ASSERT_TRUE(rig.send(rec("mousemove", 0.5, 0.5)).ok());
  rig.clock.advance(3s);
  ASSERT_TRUE(rig.send(rec("mousemove", 1e12, std::nan(""))).ok());
  EXPECT_EQ(rig.ops(), (std::vector<std::string>{"move 2560,612", "move 2147483647,100"}));
}

TEST(SimulateInput, MeasuresTheMonitorAtMostEveryTwoSeconds) {
  InputRig rig;
  ASSERT_TRUE(rig.send(rec("mousemove", 0.1, 0.1)).ok());
  rig.clock.advance(1500ms);
  ASSERT_TRUE(rig.send(rec("mousemove", 0.1, 0.1)).ok());
  rig.clock.advance(500ms);  // exactly 2 s old: still used
  ASSERT_TRUE(rig.send(rec("mousemove", 0.1, 0.1)).ok());
  EXPECT_EQ(rig.monitor_queries, 1);
  rig.clock.advance(500ms);
  ASSERT_TRUE(rig.send(rec("mousemove", 0.1, 0.1)).ok());
  EXPECT_EQ(rig.monitor_queries, 2);

  // No monitor: rejected, the earlier measurement stays.
  rig.clock.advance(3s);
  rig.monitor = std::optional<MonitorRect>();
  Status s = rig.send(rec("mousedown", 0.1, 0.1));
  EXPECT_EQ(s.error(), "No monitor found");
  EXPECT_EQ(rig.state.monitor_size->width, 800);
  rig.monitor = make_error("RandR query failed");
  EXPECT_EQ(rig.send(rec("mousemove", 0.1, 0.1)).error(), "RandR query failed");

  // A zero-sized measurement is used once and not reused.
  InputRig zero;
  zero.monitor = std::optional<MonitorRect>(MonitorRect{0, 0, 0, 600});
  ASSERT_TRUE(zero.send(rec("mousemove", 0.5, 0.5)).ok());
  ASSERT_TRUE(zero.send(rec("mousemove", 0.5, 0.5)).ok());
  EXPECT_EQ(zero.monitor_queries, 2);
  EXPECT_EQ(zero.ops(), (std::vector<std::string>{"move 0,300", "move 0,300"}));
}

TEST(SimulateInput, FailuresStopTheEventWhereTheyHappen) {
  struct Case {
    InputRecord record;
    std::string fail;
    std::vector<std::string> ops;
  };
  const Case cases[] = {
      {rec("mousedown", 0.5, 0.5), "move", {"move 400,300"}},
      {rec("mousedown", 0.5, 0.5), "press", {"move 400,300", "press left"}},
      {rec("dblclick"), "click", {"click left"}},
      {rec("wheel", 1, 1), "vwheel", {"vwheel 1"}},
      {rec("keydown", {}, {}, {}, "a"), "down", {"down char97"}},
  };
  for (const Case& c : cases) {
    InputRig rig;
    ASSERT_TRUE(rig.send(rec("mousemove", 0, 0)).ok());  // creates the simulator
    rig.sim->ops.clear();
    rig.sim->fail = {c.fail};
    Status s = rig.send(c.record);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().rfind("injection refused: ", 0), 0u);
    EXPECT_EQ(rig.ops(), c.ops) << c.record.event_type;
  }
}

TEST(SimulateInput, CreatesTheSimulatorOnceAndRetriesAFailedCreation) {
  InputRig rig;
  rig.create_error = "the X server offers no XTEST extension";
  EXPECT_EQ(rig.send(rec("mousemove", 0.5, 0.5)).error(), "the X server offers no XTEST extension");
  EXPECT_TRUE(rig.state.monitor_size.has_value());  // the measurement stays
  EXPECT_TRUE(rig.send(rec("keydown", {}, {}, {}, {}, "KeyA")).ok());  // asks for nothing, creates nothing
  EXPECT_EQ(rig.creations, 1);
  rig.create_error.clear();
  ASSERT_TRUE(rig.send(rec("mousemove", 0.5, 0.5)).ok());
  ASSERT_TRUE(rig.send(rec("mousemove", 0.5, 0.5)).ok());
  EXPECT_EQ(rig.creations, 2);
}

TEST(SimulateInput, APoisonedLockRefusesEveryEventAndReleaseLetsGoOfHeldInput) {
  InputRig rig;
  ASSERT_TRUE(rig.send(rec("keydown", {}, {}, {}, "a")).ok());
  release_injected_input(rig.state);
  EXPECT_EQ(rig.ops().back(), "release_held");
  rig.state.poisoned = true;
  EXPECT_EQ(rig.send(rec("click")).error(), "input inject lock poisoned");
}

}  // namespace
}  // namespace nuvok
