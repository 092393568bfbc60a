#include "main/send_request.h"

#include <gtest/gtest.h>

#include "fake_app.h"
#include "main/second_instance.h"

namespace nuvok {
namespace {

using Args = std::vector<std::string>;

TEST(ParseSendRequest, AcceptsAndRefusesAsTheCommandLineRulesSay) {
  struct Case {
    Args args;
    std::optional<SendRequest> expected;
  };
  const Case cases[] = {
      {{"nuvok", "--send", "7", "/a", "/b"}, SendRequest{7, {"/a", "/b"}}},
      {{"nuvok", "--send", "+7", "a"}, SendRequest{7, {"a"}}},
      {{"nuvok", "--send", "-0", "a"}, SendRequest{0, {"a"}}},
      {{"nuvok", "--send", "-9223372036854775808", "a"}, SendRequest{INT64_MIN, {"a"}}},
      {{"nuvok", "--send", "9223372036854775807", "a"}, SendRequest{INT64_MAX, {"a"}}},
      {{"nuvok", "--send", "7", "a", "--hidden"}, SendRequest{7, {"a", "--hidden"}}},
      {{"nuvok", "--send", "7", "a", "--send", "8", "b"}, SendRequest{7, {"a", "--send", "8", "b"}}},
      {{"--send", "1", "x|y"}, SendRequest{1, {"x|y"}}},
      {{"nuvok", "--send"}, std::nullopt},
      {{"nuvok", "--send", "x", "a"}, std::nullopt},
      {{"nuvok", "--send", "+", "a"}, std::nullopt},
      {{"nuvok", "--send", "", "a"}, std::nullopt},
      {{"nuvok", "--send", " 7", "a"}, std::nullopt},
      {{"nuvok", "--send", "7 ", "a"}, std::nullopt},
      {{"nuvok", "--send", "9223372036854775808", "a"}, std::nullopt},
      {{"nuvok", "--send", "7"}, std::nullopt},
      // Only the first --send is tried.
      {{"nuvok", "--send", "x", "--send", "7", "a"}, std::nullopt},
      {{"nuvok", "--SEND", "7", "a"}, std::nullopt},
      {{"nuvok"}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(parse_send_request(c.args), c.expected) << shown;
  }
}

TEST(StartHidden, ExactArgumentAnywhere) {
  EXPECT_TRUE(wants_start_hidden({"nuvok", "--hidden"}));
  EXPECT_TRUE(wants_start_hidden({"--hidden"}));
  EXPECT_TRUE(wants_start_hidden({"nuvok", "--send", "7", "a", "--hidden"}));
  EXPECT_FALSE(wants_start_hidden({"nuvok", "--HIDDEN"}));
  EXPECT_FALSE(wants_start_hidden({"nuvok", "--hidden=1"}));
}

TEST(SecondInstance, SendsWithSourcesResolvedAgainstTheLaunchFolderThenRaisesMain) {
  testing::FakeApp app;
  std::vector<std::pair<int64_t, Args>> sent;
  SendHandler handler = [&](AppHandle&, int64_t id, const Args& sources) { sent.emplace_back(id, sources); };
  bool done = false;
  on_second_instance(app, handler, {"/usr/bin/nuvok", "--send", "3", "rel/a b.txt", "/abs|x"}, "/home/u/work",
                     [&] { done = true; });
  // The copy runs on the task pool, never on the window's thread.
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(app.window.calls.empty());
  ASSERT_EQ(app.runner.tasks.size(), 1u);
  app.runner.run_at(0);
  EXPECT_TRUE(done);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, 3);
  EXPECT_EQ(sent[0].second, (Args{"/home/u/work/rel/a b.txt", "/abs|x"}));
  EXPECT_EQ(app.window.calls, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

TEST(SecondInstance, WithoutARequestOnlyRaisesMainAndIgnoresWindowFailures) {
  testing::FakeApp app;
  app.window.fail_ops = true;
  bool called = false;
  on_second_instance(app, [&](AppHandle&, int64_t, const Args&) { called = true; }, {"/usr/bin/nuvok"}, "/tmp");
  EXPECT_FALSE(called);
  EXPECT_EQ(app.window.calls, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

}  // namespace
}  // namespace nuvok
