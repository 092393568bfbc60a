#include "main/handover_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <fstream>
#include <future>
#include <thread>

#include "main/instance_lock.h"

namespace nuvok {
namespace {

class HandoverServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("nuvok-handover-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(ensure_private_dir(dir).ok());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

// Runs the Qt loop until `done` or a generous time bound (a busy machine is slow).
void spin_until(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST_F(HandoverServerTest, DeliversArgumentsWithAnyBytesOverAStaleSocketFile) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name};
  QCoreApplication app(argc, argv);
  // A socket file left behind by a crashed instance.
  { std::ofstream(dir / "instance.sock") << "stale"; }

  std::vector<Handover> received;
  HandoverServer server([&](const Handover& h, std::function<void()> done) {
    received.push_back(h);
    done();
  });
  ASSERT_TRUE(server.listen(dir / "instance.sock"));

  Handover sent{"/home/u/a|b", {"/usr/bin/nuvok", "--send", "7", "with space", "pipe|inside", "new\nline"}};
  auto outcome = std::async(std::launch::async, [&] {
    return send_handover(dir / "instance.sock", sent, std::chrono::seconds(10));
  });
  spin_until([&] { return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  EXPECT_EQ(outcome.get(), HandoverOutcome::Delivered);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], sent);
}

// A hand-over over the caps is never handled, and both sides say so.
TEST_F(HandoverServerTest, RefusesAHandOverOverTheCapsOnBothSides) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name};
  QCoreApplication app(argc, argv);
  int handled = 0;
  HandoverServer server([&](const Handover&, std::function<void()> done) {
    ++handled;
    done();
  });
  ASSERT_TRUE(server.listen(dir / "instance.sock"));

  std::vector<std::string> many_paths = {"/usr/bin/nuvok", "--send", "9"};
  for (int i = 0; i < 70000; ++i) many_paths.push_back("file-" + std::to_string(i));
  const std::pair<const char*, Handover> cases[] = {
      {"70,000 paths", Handover{"/home/u", many_paths}},
      {"one path of 5 MiB", Handover{"/home/u", {"/usr/bin/nuvok", "--send", "9", std::string(5u << 20, 'a')}}},
  };
  for (const auto& [label, handover] : cases) {
    SCOPED_TRACE(label);
    ::testing::internal::CaptureStderr();
    auto outcome = std::async(std::launch::async, [&, &handover = handover] {
      return send_handover(dir / "instance.sock", handover, std::chrono::seconds(10));
    });
    spin_until([&] { return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_EQ(outcome.get(), HandoverOutcome::Refused);
    QCoreApplication::processEvents();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[nuvok] --send: refused a later launch's arguments"), std::string::npos) << log;
  }
  EXPECT_EQ(handled, 0);

  // The listener still serves the next launch.
  Handover small{"/home/u", {"/usr/bin/nuvok", "--send", "9", "a.txt"}};
  auto outcome = std::async(std::launch::async, [&] {
    return send_handover(dir / "instance.sock", small, std::chrono::seconds(10));
  });
  spin_until([&] { return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  EXPECT_EQ(outcome.get(), HandoverOutcome::Delivered);
  EXPECT_EQ(handled, 1);
}

}  // namespace
}  // namespace nuvok
