// A channel that holds no frames: a send waits until the receiver has taken
// the frame, so no backlog builds up between the recorder and the encoder.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "screen_input/captured_frame.h"

namespace nuvok {

enum class ReceiveOutcome { Frame, Timeout, Closed };

class FrameReceiver {
 public:
  virtual ~FrameReceiver() = default;
  // Waits at most `timeout` for a frame; Closed once every sender is gone.
  virtual ReceiveOutcome receive(CapturedFrame& out, std::chrono::milliseconds timeout) = 0;
};

class FrameChannel {
 public:
  // The sending end: closing it (or destroying it) closes the channel.
  class Sender {
   public:
    explicit Sender(std::shared_ptr<FrameChannel> ch) : ch_(std::move(ch)) {}
    ~Sender() { close(); }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    // Waits until the receiver takes the frame; false when it is gone or the
    // wait was interrupted.
    bool send(CapturedFrame frame);
    // Ends a waiting send and refuses later ones, without closing the channel.
    void interrupt();
    void close();

   private:
    std::shared_ptr<FrameChannel> ch_;
  };

  class Receiver : public FrameReceiver {
   public:
    explicit Receiver(std::shared_ptr<FrameChannel> ch) : ch_(std::move(ch)) {}
    ~Receiver() override;
    ReceiveOutcome receive(CapturedFrame& out, std::chrono::milliseconds timeout) override;

   private:
    std::shared_ptr<FrameChannel> ch_;
  };

  static std::pair<std::unique_ptr<Sender>, std::unique_ptr<Receiver>> create();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<CapturedFrame> slot_;
  bool interrupted_ = false;
  bool sender_closed_ = false;
  bool receiver_closed_ = false;
};

}  // namespace nuvok
