// A small HTTP/1.1 server on 127.0.0.1 that serves the stream's frames to the
// page. Every request must carry the per-launch secret as its first path
// segment; others get 404 and the connection is closed. A new connection's
// first request head is read by the acceptor under a deadline, so only
// connections that showed the secret take one of the connection slots; each of
// those has its own thread, so a waiting request holds nobody else up. Added
// routes are WebSockets for the page's origin only (file chunks as raw bytes).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "common/loopback_route.h"
#include "common/result.h"
#include "screen_input/frame_answer.h"

namespace nuvok {

// 32 random bytes as lowercase hex.
std::string new_url_secret();

// What a connection may hold and for how long it may make no progress.
struct ConnectionLimits {
  // A message, request body or answer that moves no byte for this long ends
  // its connection; a socket between messages may wait for as long as the page runs.
  std::chrono::milliseconds stall = std::chrono::seconds(10);
  // Bytes buffered for incoming messages by all connections together; a
  // connection whose message would go past it is closed (1013, try again later).
  std::size_t buffered_total = 256 * 1024 * 1024;
};

class FrameHttpServer {
 public:
  // `query` is the raw text after the first "?", absent when there is none.
  using Handler = std::function<FrameAnswer(std::optional<std::string_view> query)>;

  // `head_deadline`: how long a request head may take to arrive in full.
  FrameHttpServer(std::string secret, Handler handler,
                  std::chrono::milliseconds head_deadline = std::chrono::seconds(5));
  ~FrameHttpServer();
  FrameHttpServer(const FrameHttpServer&) = delete;
  FrameHttpServer& operator=(const FrameHttpServer&) = delete;

  // Serves `routes` as WebSockets under the secret, opened only from
  // `page_origin`; called before start().
  void add_routes(LoopbackRoutes routes, std::string page_origin);

  // Called before start().
  void set_limits(ConnectionLimits limits) { limits_ = limits; }
  // Bytes held for incoming messages by all connections right now.
  std::size_t buffered_bytes() const { return buffered_.load(); }

  Status start();  // binds a free port
  void stop();     // closes every connection and waits for their threads
  uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT/SECRET"
  std::string base_url() const;

 private:
  void accept_loop();
  // Gives a connection whose first request head has arrived its own thread, or
  // answers 404 and closes it when the head lacks the secret.
  void admit(int fd, std::string buffer);
  void serve_connection(int fd, std::string buffer);
  bool path_allowed(std::string_view path) const;
  const LoopbackRoute* route_for(std::string_view path) const;
  // Runs an opened WebSocket until it closes; `buffer` holds what followed the handshake.
  void serve_socket(int fd, std::string buffer, const LoopbackRoute& route);

  std::string secret_;
  Handler handler_;
  LoopbackRoutes routes_;
  std::string page_origin_;
  std::chrono::milliseconds head_deadline_;
  ConnectionLimits limits_;
  std::atomic<std::size_t> buffered_{0};
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex mu_;
  std::condition_variable idle_;
  std::set<int> open_;
  bool stopping_ = false;
};

}  // namespace nuvok
