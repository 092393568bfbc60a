#include <gtest/gtest.h>

#include <thread>

#include "../main/fake_app.h"
#include "fakes.h"
#include "screen_input/encoder_loop.h"
#include "screen_input/stream_control.h"

namespace nuvok {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::ScriptedReceiver;
using Step = ScriptedReceiver::Step;

constexpr auto F = ReceiveOutcome::Frame;
constexpr auto T = ReceiveOutcome::Timeout;
constexpr auto C = ReceiveOutcome::Closed;

struct LoopRig {
  FakeClock clock;
  std::shared_ptr<FrameStore> store = std::make_shared<FrameStore>();
  std::shared_ptr<std::atomic<uint64_t>> generation = std::make_shared<std::atomic<uint64_t>>(5);
  std::vector<int> encoded;  // call numbers that reached the encoder
  std::function<Result<EncodedFrame>(int call)> result = [](int call) -> Result<EncodedFrame> {
    EncodedFrame f;
    f.jpeg = {uint8_t(call)};
    f.width = 640;
    f.height = 480;
    f.source_fps = 12.5f;
    f.process_ms = 3.0f;
    return f;
  };

  LoopRig() { store->active = true; }

  std::vector<std::chrono::milliseconds> timeouts;
  void run(std::deque<Step> steps) {
    auto rx = std::make_unique<ScriptedReceiver>(clock, std::move(steps), timeouts);
    int calls = 0;
    screen_encoder_loop(EncoderThreadInput{std::move(rx), store, generation, 5}, clock,
                        [&](FrameEncoder&, CapturedFrame) {
                          ++calls;
                          encoded.push_back(calls);
                          return result(calls);
                        });
  }
};

TEST(EncoderLoop, PacesEncodesThirtyMillisecondsApart) {
  LoopRig rig;
  rig.run({{0ms, F}, {29'900us, F}, {100us, F}, {10ms, T}, {20ms, F}});
  // First frame at once; 29.9 ms later dropped; exactly 30 ms later encoded;
  // 30 ms after that again.
  EXPECT_EQ(rig.encoded.size(), 3u);
  EXPECT_EQ(rig.store->sequence, 3u);
  EXPECT_EQ(rig.store->jpeg, std::vector<uint8_t>{3});
  EXPECT_EQ(rig.store->width, 640u);
  EXPECT_FLOAT_EQ(rig.store->source_fps, 12.5f);
  // The channel closed while the stream was current: readers are released.
  EXPECT_FALSE(rig.store->active);
  for (auto t : rig.timeouts) EXPECT_EQ(t, 250ms);
}

TEST(EncoderLoop, StoresFailuresWithoutMovingTheSequence) {
  LoopRig rig;
  rig.result = [base = rig.result](int call) -> Result<EncodedFrame> {
    if (call == 2) return make_error("native capture returned an empty frame");
    return base(call);
  };
  rig.run({{0ms, F}, {30ms, F}});
  EXPECT_EQ(rig.store->sequence, 1u);
  EXPECT_EQ(rig.store->jpeg, std::vector<uint8_t>{1});
  EXPECT_EQ(rig.store->error, std::optional<std::string>("native capture returned an empty frame"));

  LoopRig next;
  next.result = rig.result;
  next.run({{0ms, F}, {30ms, F}, {30ms, F}});
  EXPECT_EQ(next.store->sequence, 2u);  // the third frame cleared the error
  EXPECT_FALSE(next.store->error.has_value());
}

TEST(EncoderLoop, AStoppedStreamWritesNothing) {
  // A stop during an encode: the result is dropped and the thread ends.
  LoopRig rig;
  rig.result = [&rig, base = rig.result](int call) {
    if (call == 2) rig.generation->fetch_add(1);
    return base(call);
  };
  rig.run({{0ms, F}, {30ms, F}, {30ms, F}});
  EXPECT_EQ(rig.encoded.size(), 2u);
  EXPECT_EQ(rig.store->sequence, 1u);
  EXPECT_TRUE(rig.store->active);  // the stop owns the store now

  // The channel closing after a restart leaves the store alone.
  LoopRig closed;
  closed.generation->store(6);
  closed.run({{0ms, C}});
  EXPECT_TRUE(closed.encoded.empty());
  EXPECT_TRUE(closed.store->active);
}

TEST(EncoderLoop, APoisonedStoreDropsResultsAndKeepsGoing) {
  LoopRig rig;
  rig.store->poisoned = true;
  rig.run({{0ms, F}, {30ms, F}});
  EXPECT_EQ(rig.encoded.size(), 2u);
  EXPECT_EQ(rig.store->sequence, 0u);
  EXPECT_TRUE(rig.store->active);
}

// A recorder and capture platform under the test's control.
struct FakeRecorder : ScreenRecorder {
  struct Log {
    int starts = 0, stops = 0, released = 0;
  };
  std::shared_ptr<Log> log;
  std::unique_ptr<FrameChannel::Sender> sender;
  std::string start_error, stop_error;
  Status start() override {
    ++log->starts;
    if (!start_error.empty()) return make_error(start_error);
    return {};
  }
  Status stop() override {
    ++log->stops;
    if (!stop_error.empty()) return make_error(stop_error);
    return {};
  }
  ~FakeRecorder() override { ++log->released; }
};

struct FakeSource : ScreenSource {
  std::vector<MonitorInfo> list{{"a", 0, 0, 800, 600, false}, {"b", 800, 0, 1024, 768, true}};
  std::string list_error, create_error, start_error, stop_error;
  std::vector<std::string> recorded_for;
  std::shared_ptr<FakeRecorder::Log> log = std::make_shared<FakeRecorder::Log>();
  std::unique_ptr<FrameChannel::Sender> last_sender;

  Result<std::vector<MonitorInfo>> monitors() override {
    if (!list_error.empty()) return make_error(list_error);
    return list;
  }
  Result<CapturedFrame> capture(const MonitorInfo&) override { return make_error("unused"); }
  Result<RecorderParts> create_recorder(const MonitorInfo& m) override {
    recorded_for.push_back(m.name);
    if (!create_error.empty()) return make_error(create_error);
    auto [tx, rx] = FrameChannel::create();
    auto rec = std::make_unique<FakeRecorder>();
    rec->log = log;
    rec->sender = std::move(tx);
    rec->start_error = start_error;
    rec->stop_error = stop_error;
    return RecorderParts{std::move(rec), std::move(rx)};
  }
};

struct StreamRig {
  ScreenStreamState state;
  FakeSource source;
  nuvok::testing::RecordingWindow window;
  std::vector<std::string> timeline;
  std::vector<EncoderThreadInput> threads;  // held, not run
  std::string thread_error;
  StreamDeps deps{&source, [this](std::chrono::milliseconds d) { timeline.push_back("sleep " + std::to_string(d.count())); },
                  [this](EncoderThreadInput in) -> Status {
                    if (!thread_error.empty()) return make_error(thread_error);
                    threads.push_back(std::move(in));
                    return {};
                  }};
  Status start() { return start_screen_stream(state, window, deps); }
};

TEST(StreamControl, StartTakesThePrimaryMonitorAndResetsTheStore) {
  StreamRig rig;
  rig.state.frames->sequence = 40;
  rig.state.frames->jpeg = {1, 2};
  rig.state.frames->error = "old";
  ASSERT_TRUE(rig.start().ok());
  EXPECT_EQ(rig.source.recorded_for, std::vector<std::string>{"b"});
  EXPECT_EQ(rig.state.generation->load(), 2u);
  ASSERT_EQ(rig.threads.size(), 1u);
  EXPECT_EQ(rig.threads[0].own_generation, 2u);
  EXPECT_TRUE(rig.state.frames->active);
  EXPECT_EQ(rig.state.frames->sequence, 0u);
  EXPECT_TRUE(rig.state.frames->jpeg.empty());
  EXPECT_FALSE(rig.state.frames->error);
  EXPECT_EQ(rig.source.log->starts, 1);
  EXPECT_NE(rig.state.recorder, nullptr);

  // A second start stops the first: its recorder stopped and released.
  ASSERT_TRUE(rig.start().ok());
  EXPECT_EQ(rig.source.log->stops, 1);
  EXPECT_EQ(rig.source.log->released, 1);
  EXPECT_EQ(rig.threads[1].own_generation, 4u);

  rig.source.list[1].primary = false;
  ASSERT_TRUE(rig.start().ok());
  EXPECT_EQ(rig.source.recorded_for.back(), "a");  // no primary: the first
}

TEST(StreamControl, HidesOnlyAShownWindowAndWaitsBeforeListingMonitors) {
  struct Case {
    bool visible, minimized, hides;
  };
  for (Case c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
    StreamRig rig;
    rig.window.visible = c.visible;
    rig.window.minimized = c.minimized;
    ASSERT_TRUE(rig.start().ok());
    EXPECT_EQ(rig.window.calls, c.hides ? std::vector<std::string>{"hide"} : std::vector<std::string>{});
    EXPECT_EQ(rig.timeline, c.hides ? std::vector<std::string>{"sleep 70"} : std::vector<std::string>{});
  }
}

TEST(StreamControl, StartFailuresLeaveTheStreamIdle) {
  struct Case {
    const char* what;
    std::function<void(StreamRig&)> arrange;
    std::string text;
    uint64_t generation;
    int released;
  };
  const Case cases[] = {
      {"listing fails", [](StreamRig& r) { r.source.list_error = "RandR failed"; }, "RandR failed", 2, 0},
      {"no monitor", [](StreamRig& r) { r.source.list.clear(); }, "no monitor found", 2, 0},
      {"recorder creation fails", [](StreamRig& r) { r.source.create_error = "no damage"; }, "no damage", 2, 0},
      {"thread creation fails", [](StreamRig& r) { r.thread_error = "Resource temporarily unavailable (os error 11)"; },
       "Resource temporarily unavailable (os error 11)", 2, 1},
      {"store poisoned", [](StreamRig& r) { r.state.frames->poisoned = true; }, "screen frame lock poisoned", 2, 1},
      {"recorder start fails", [](StreamRig& r) { r.source.start_error = "grab failed"; }, "grab failed", 3, 1},
      {"recorder slot poisoned after stop", [](StreamRig& r) { r.state.recorder_poisoned = true; },
       "screen recorder lock poisoned", 1, 0},
  };
  for (const Case& c : cases) {
    StreamRig rig;
    rig.window.visible = true;
    c.arrange(rig);
    Status s = rig.start();
    ASSERT_FALSE(s.ok()) << c.what;
    EXPECT_EQ(s.error(), c.text) << c.what;
    EXPECT_EQ(rig.state.generation->load(), c.generation) << c.what;
    EXPECT_EQ(rig.state.recorder, nullptr) << c.what;
    if (!rig.state.frames->poisoned) {
      EXPECT_FALSE(rig.state.frames->active) << c.what;
    }
    EXPECT_EQ(rig.source.log->released, c.released) << c.what;  // released unstarted
  }
  // A failed recorder start is reported to frame readers.
  StreamRig rig;
  rig.source.start_error = "grab failed";
  (void)rig.start();
  EXPECT_EQ(rig.state.frames->error, std::optional<std::string>("grab failed"));
}

TEST(StreamControl, StopWithoutStreamStillWakesReadersAndFailedStopsReleaseTheRecorder) {
  StreamRig rig;
  EXPECT_TRUE(stop_screen_stream(rig.state).ok());
  EXPECT_EQ(rig.state.generation->load(), 1u);
  EXPECT_FALSE(rig.state.frames->active);

  rig.source.stop_error = "stop refused";
  ASSERT_TRUE(rig.start().ok());
  Status s = rig.start();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "stop refused");
  EXPECT_EQ(rig.source.log->released, 1);
  EXPECT_EQ(rig.state.recorder, nullptr);
  rig.source.stop_error.clear();
  EXPECT_TRUE(rig.start().ok());  // the next start goes ahead

  rig.state.recorder_poisoned = true;
  const uint64_t before = rig.state.generation->load();
  s = stop_screen_stream(rig.state);
  EXPECT_EQ(s.error(), "screen recorder lock poisoned");
  EXPECT_EQ(rig.state.generation->load(), before + 1);
  EXPECT_TRUE(rig.state.frames->active);  // store untouched
}

TEST(StreamControl, EncoderThreadEndsWhenARecorderIsReleasedUnstarted) {
  StreamRig rig;
  rig.source.start_error = "grab failed";
  (void)rig.start();
  ASSERT_EQ(rig.threads.size(), 1u);
  CapturedFrame f;
  // The recorder (and its sending end) are gone: the channel reports closed.
  EXPECT_EQ(rig.threads[0].frames->receive(f, 1ms), ReceiveOutcome::Closed);
}

TEST(FrameChannel, DeliversOneFrameAtATimeAndReportsClosing) {
  auto [tx, rx] = FrameChannel::create();
  CapturedFrame got;
  EXPECT_EQ(rx->receive(got, 1ms), ReceiveOutcome::Timeout);
  std::thread sender([&] { EXPECT_TRUE(tx->send(nuvok::testing::solid_frame(3, 2))); });
  EXPECT_EQ(rx->receive(got, 5s), ReceiveOutcome::Frame);
  sender.join();  // the send returned only once the frame was taken
  EXPECT_EQ(got.width, 3u);
  tx->interrupt();
  EXPECT_FALSE(tx->send(nuvok::testing::solid_frame(1, 1)));
  tx.reset();
  EXPECT_EQ(rx->receive(got, 1ms), ReceiveOutcome::Closed);
}

}  // namespace
}  // namespace nuvok
