#include "screen_input/frame_channel.h"

namespace nuvok {

std::pair<std::unique_ptr<FrameChannel::Sender>, std::unique_ptr<FrameChannel::Receiver>> FrameChannel::create() {
  auto ch = std::make_shared<FrameChannel>();
  return {std::make_unique<Sender>(ch), std::make_unique<Receiver>(ch)};
}

bool FrameChannel::Sender::send(CapturedFrame frame) {
  FrameChannel& c = *ch_;
  std::unique_lock lock(c.mu_);
  if (c.receiver_closed_ || c.sender_closed_ || c.interrupted_) return false;
  c.slot_.emplace(std::move(frame));
  c.cv_.notify_all();
  c.cv_.wait(lock, [&] { return !c.slot_ || c.receiver_closed_ || c.interrupted_; });
  if (c.slot_) {  // not taken
    c.slot_.reset();
    return false;
  }
  return true;
}

void FrameChannel::Sender::interrupt() {
  std::lock_guard lock(ch_->mu_);
  ch_->interrupted_ = true;
  ch_->cv_.notify_all();
}

void FrameChannel::Sender::close() {
  std::lock_guard lock(ch_->mu_);
  if (ch_->sender_closed_) return;
  ch_->sender_closed_ = true;
  ch_->slot_.reset();
  ch_->cv_.notify_all();
}

FrameChannel::Receiver::~Receiver() {
  std::lock_guard lock(ch_->mu_);
  ch_->receiver_closed_ = true;
  ch_->cv_.notify_all();
}

ReceiveOutcome FrameChannel::Receiver::receive(CapturedFrame& out, std::chrono::milliseconds timeout) {
  FrameChannel& c = *ch_;
  std::unique_lock lock(c.mu_);
  c.cv_.wait_for(lock, timeout, [&] { return c.slot_.has_value() || c.sender_closed_; });
  if (c.slot_) {
    out = std::move(*c.slot_);
    c.slot_.reset();
    c.cv_.notify_all();
    return ReceiveOutcome::Frame;
  }
  return c.sender_closed_ ? ReceiveOutcome::Closed : ReceiveOutcome::Timeout;
}

}  // namespace nuvok
