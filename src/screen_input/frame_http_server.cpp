// One file because admission, head parsing, time-outs, buffering bounds and the WebSocket routes
// act on one connection's state and its slot; frame_http_server.h says what the server does.
#include "screen_input/frame_http_server.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "common/os_error.h"
#include "screen_input/texts.h"
#include "screen_input/websocket_frames.h"

namespace nuvok {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxHead = 16 * 1024;
constexpr std::size_t kMaxBody = 1024 * 1024;
// Connections that showed the secret, each with its own thread.
constexpr std::size_t kMaxConnections = 64;
// Connections whose first head is still arriving; the oldest gives way to a new one.
constexpr std::size_t kMaxPending = 128;
constexpr std::chrono::milliseconds kIdleTimeout = std::chrono::seconds(60);

const char* reason_phrase(uint16_t status) {
  switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

bool send_all(int fd, const char* data, std::size_t size, int flags = 0) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | flags);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

int ms_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, 24 * 3600 * 1000));
}

// Appends what the peer sends next; false when it closed or sent nothing before `deadline`.
bool read_more(int fd, std::string& buffer, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, ms_until(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    break;
  }
  char chunk[64 * 1024];
  const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buffer.append(chunk, std::size_t(n));
  return true;
}

struct RequestLine {
  std::string_view method, target, version;
};

std::optional<RequestLine> parse_request_line(std::string_view line) {
  const std::size_t sp1 = line.find(' ');
  const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return std::nullopt;  // not HTTP
  return RequestLine{line.substr(0, sp1), line.substr(sp1 + 1, sp2 - sp1 - 1), line.substr(sp2 + 1)};
}

std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

std::string response_head(const FrameAnswer& answer, bool close) {
  std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason_phrase(answer.status) + "\r\n";
  for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
  if (answer.status != 204) out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  return out;
}

// A request without the secret gets its 404 and the connection ends with it.
void answer_not_found_and_close(int fd) {
  const std::string head = response_head(FrameAnswer{404, {}, {}}, true);
  (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

enum class HeadProgress { Waiting, Complete, Closed };

// Takes what a new connection has sent so far without waiting.
HeadProgress read_available(int fd, std::string& buffer) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      buffer.append(chunk, std::size_t(n));
      if (buffer.find("\r\n\r\n") != std::string::npos) return HeadProgress::Complete;
      if (buffer.size() > kMaxHead) return HeadProgress::Closed;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return HeadProgress::Waiting;
    return HeadProgress::Closed;
  }
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// A connection's share of the bytes all connections may buffer together.
class BufferCharge {
 public:
  BufferCharge(std::atomic<std::size_t>& used, std::size_t limit) : used_(used), limit_(limit) {}
  ~BufferCharge() { used_.fetch_sub(held_); }
  BufferCharge(const BufferCharge&) = delete;
  BufferCharge& operator=(const BufferCharge&) = delete;
  // Charges `now` bytes in all; false (nothing charged beyond what was) past the limit.
  bool set(std::size_t now) {
    if (now > held_) {
      const std::size_t more = now - held_;
      if (used_.fetch_add(more) + more > limit_) {
        used_.fetch_sub(more);
        return false;
      }
    } else {
      used_.fetch_sub(held_ - now);
    }
    held_ = now;
    peak_ = std::max(peak_, now);
    return true;
  }
  std::size_t peak() const { return peak_; }

 private:
  std::atomic<std::size_t>& used_;
  std::size_t limit_;
  std::size_t held_ = 0;
  std::size_t peak_ = 0;
};

// Gives a buffer's memory back, not only its contents.
void release(std::string& s) { std::string().swap(s); }

}  // namespace

std::string new_url_secret() {
  unsigned char raw[32];
  std::size_t got = 0;
  while (got < sizeof raw) {
    const ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
    if (n > 0) got += std::size_t(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

FrameHttpServer::FrameHttpServer(std::string secret, Handler handler, std::chrono::milliseconds head_deadline)
    : secret_(std::move(secret)), handler_(std::move(handler)), head_deadline_(head_deadline) {}

FrameHttpServer::~FrameHttpServer() { stop(); }

std::string FrameHttpServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + secret_;
}

Status FrameHttpServer::start() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return make_error(last_os_error_text());
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    std::string text = last_os_error_text();
    ::close(fd);
    return make_error(text);
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  listen_fd_ = fd;
  acceptor_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), screen_texts::kFrameServerThreadName);
    accept_loop();
  });
  return {};
}

void FrameHttpServer::stop() {
  {
    std::lock_guard lock(mu_);
    if (stopping_ || listen_fd_ < 0) return;
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listen_fd_);
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return open_.empty(); });
}

void FrameHttpServer::accept_loop() {
  // New connections in the order they came, so the first has the nearest deadline.
  struct Pending {
    int fd;
    std::string buffer;
    Clock::time_point deadline;
  };
  std::vector<Pending> pending;
  // Reads what `p` has sent; its fd becomes -1 once it is handed on or closed.
  auto advance = [this](Pending& p) {
    const HeadProgress progress = read_available(p.fd, p.buffer);
    const std::size_t line_end = p.buffer.find("\r\n");
    if (progress == HeadProgress::Waiting && line_end == std::string::npos) return;
    std::optional<RequestLine> line;
    if (line_end != std::string::npos) line = parse_request_line(std::string_view(p.buffer).substr(0, line_end));
    if (progress == HeadProgress::Closed || (line_end != std::string::npos && !line)) {
      ::close(p.fd);
    } else if (line && !path_allowed(path_of(line->target))) {
      answer_not_found_and_close(p.fd);
    } else if (progress == HeadProgress::Complete) {
      admit(p.fd, std::move(p.buffer));
    } else {
      return;  // the secret is there, the rest of the head is not yet
    }
    p.fd = -1;
  };
  std::vector<pollfd> polls;
  for (;;) {
    polls.assign(1, pollfd{listen_fd_, POLLIN, 0});
    for (const Pending& p : pending) polls.push_back(pollfd{p.fd, POLLIN, 0});
    const int r = ::poll(polls.data(), polls.size(), pending.empty() ? -1 : ms_until(pending.front().deadline));
    if (r < 0 && errno != EINTR) break;
    {
      std::lock_guard lock(mu_);
      if (stopping_) break;
    }
    for (std::size_t i = 0; r > 0 && i < pending.size(); ++i) {
      if (polls[i + 1].revents != 0) advance(pending[i]);
    }
    const Clock::time_point now = Clock::now();
    for (Pending& p : pending) {
      if (p.fd >= 0 && p.deadline <= now) {
        ::close(p.fd);
        p.fd = -1;
      }
    }
    std::erase_if(pending, [](const Pending& p) { return p.fd < 0; });
    if (r <= 0 || polls[0].revents == 0) continue;
    for (;;) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) ::usleep(10000);
        break;
      }
      if (pending.size() >= kMaxPending) {
        ::close(pending.front().fd);
        pending.erase(pending.begin());
      }
      pending.push_back(Pending{fd, std::string(), Clock::now() + head_deadline_});
      advance(pending.back());
      if (pending.back().fd < 0) pending.pop_back();
    }
  }
  for (const Pending& p : pending) ::close(p.fd);
}

void FrameHttpServer::admit(int fd, std::string buffer) {
  std::lock_guard lock(mu_);
  if (stopping_ || open_.size() >= kMaxConnections) {
    ::close(fd);
    return;
  }
  open_.insert(fd);
  try {
    std::thread([this, fd, buffer = std::move(buffer)]() mutable { serve_connection(fd, std::move(buffer)); })
        .detach();
  } catch (...) {
    open_.erase(fd);
    ::close(fd);
  }
}

void FrameHttpServer::add_routes(LoopbackRoutes routes, std::string page_origin) {
  for (LoopbackRoute& r : routes) routes_.push_back(std::move(r));
  page_origin_ = std::move(page_origin);
}

const LoopbackRoute* FrameHttpServer::route_for(std::string_view path) const {
  // Called once the secret is known to lead the path.
  const std::string_view rest = path.substr(std::min(path.size(), 1 + secret_.size()));
  if (rest.size() < 2 || rest.front() != '/') return nullptr;
  for (const LoopbackRoute& r : routes_) {
    if (rest.substr(1) == r.name) return &r;
  }
  return nullptr;
}

void FrameHttpServer::serve_socket(int fd, std::string buffer, const LoopbackRoute& route) {
  // The page keeps its socket for as long as it runs; stop() ends it.
  const auto far = [] { return Clock::now() + std::chrono::hours(24); };
  std::string message;
  bool in_message = false;
  BufferCharge charge(buffered_, limits_.buffered_total);
  const auto send_frame = [fd](uint8_t opcode, const void* data, std::size_t size) {
    const std::string head = server_frame_head(opcode, size);
    return send_all(fd, head.data(), head.size(), size > 0 ? MSG_MORE : 0) &&
           (size == 0 || send_all(fd, static_cast<const char*>(data), size));
  };
  // 1009: message too big; 1002: protocol error; 1013: try again later.
  const auto close_with = [&](uint8_t low) {
    const uint8_t code[2] = {0x03, low};
    (void)send_frame(ws_opcode::kClose, code, sizeof code);
  };
  const auto charged = [&] {
    if (charge.set(buffer.capacity() + message.capacity())) return true;
    close_with(0xF5);
    return false;
  };
  const auto serve = [&] {
    for (;;) {
      ClientFrame frame;
      const FrameRead got =
          take_client_frame(buffer, route.max_message - std::min(route.max_message, message.size()), frame);
      if (got == FrameRead::Incomplete) {
        // Midway through a message every byte must keep coming; between
        // messages the socket holds no large buffer while it waits.
        const bool midway = !buffer.empty() || in_message;
        if (!midway && buffer.capacity() + message.capacity() > kMaxBody) {
          release(buffer);
          release(message);
          (void)charge.set(buffer.capacity() + message.capacity());
        }
        if (!read_more(fd, buffer, midway ? Clock::now() + limits_.stall : far())) return;
        if (!charged()) return;
        continue;
      }
      if (got != FrameRead::Ready) {
        close_with(got == FrameRead::TooLarge ? 0xF1 : 0xEA);
        return;
      }
      switch (frame.opcode) {
        case ws_opcode::kPing:
          if (!send_frame(ws_opcode::kPong, frame.payload.data(), frame.payload.size())) return;
          continue;
        case ws_opcode::kPong:
          continue;
        case ws_opcode::kClose:
          (void)send_frame(ws_opcode::kClose, frame.payload.data(), std::min<std::size_t>(frame.payload.size(), 2));
          return;
        case ws_opcode::kBinary:
          if (in_message) return;
          message = std::move(frame.payload);
          break;
        case ws_opcode::kContinuation:
          if (!in_message) return;
          message += frame.payload;
          break;
        default:  // text, or an opcode no one defined: this route speaks binary only
          return;
      }
      if (!charged()) return;
      in_message = !frame.fin;
      if (in_message) continue;
      const std::vector<uint8_t> reply = route.handle(message);
      message.clear();
      if (!send_frame(ws_opcode::kBinary, reply.data(), reply.size())) return;
    }
  };
  serve();
  release(buffer);
  release(message);
  (void)charge.set(0);
  // Large messages leave freed memory in this thread's arena; hand it back.
  if (charge.peak() > kMaxBody) ::malloc_trim(0);
}

bool FrameHttpServer::path_allowed(std::string_view path) const {
  if (path.empty() || path.front() != '/') return false;
  path.remove_prefix(1);
  const std::size_t slash = path.find('/');
  return constant_time_equal(path.substr(0, slash), secret_);
}

void FrameHttpServer::serve_connection(int fd, std::string buffer) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // An answer the peer stops taking ends the connection instead of its thread waiting for ever.
  const auto stall_us = std::chrono::duration_cast<std::chrono::microseconds>(limits_.stall).count();
  const timeval send_limit{static_cast<time_t>(stall_us / 1000000), static_cast<suseconds_t>(stall_us % 1000000)};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
  bool keep_open = true;
  while (keep_open) {
    // Read one request head: the next one may be a long time coming on a kept
    // connection, but once it has begun it must arrive in full within the deadline.
    bool begun = !buffer.empty();
    Clock::time_point deadline = Clock::now() + (begun ? head_deadline_ : kIdleTimeout);
    std::size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > kMaxHead) {
        keep_open = false;
        break;
      }
      if (!read_more(fd, buffer, deadline)) {
        keep_open = false;
        break;
      }
      if (!begun) {
        begun = true;
        deadline = Clock::now() + head_deadline_;
      }
    }
    if (!keep_open) break;
    std::string_view head(buffer.data(), head_end);
    const std::size_t line_end = head.find("\r\n");
    std::string_view header_block = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);

    const std::optional<RequestLine> line = parse_request_line(head.substr(0, line_end));
    if (!line) break;
    // Copies: the buffer moves on to the next request before the answer is written.
    const std::string method(line->method);
    const std::string target(line->target);
    const std::string_view version = line->version;

    std::size_t content_length = 0;
    bool close_requested = version != "HTTP/1.1";
    bool bad = false;
    bool upgrade = false;
    std::string socket_key, origin, socket_version;
    // Headers that decide how a request is read or whom it comes from count
    // only when given once: with two, which one wins is anybody's guess.
    int upgrades = 0, keys = 0, versions = 0, origins = 0, lengths = 0;
    while (!header_block.empty()) {
      const std::size_t e = header_block.find("\r\n");
      std::string_view line = header_block.substr(0, e);
      header_block = e == std::string_view::npos ? std::string_view() : header_block.substr(e + 2);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string name = lower(trim(line.substr(0, colon)));
      const std::string_view raw = trim(line.substr(colon + 1));
      const std::string value = lower(raw);
      if (name == "upgrade") {
        upgrade = value == "websocket";
        ++upgrades;
      } else if (name == "sec-websocket-key") {
        socket_key = raw;
        ++keys;
      } else if (name == "sec-websocket-version") {
        socket_version = raw;
        ++versions;
      } else if (name == "origin") {
        origin = raw;
        ++origins;
      } else if (name == "content-length") {
        ++lengths;
        auto r = std::from_chars(value.data(), value.data() + value.size(), content_length);
        if (r.ec != std::errc() || r.ptr != value.data() + value.size()) bad = true;
      } else if (name == "connection") {
        if (value.find("close") != std::string::npos) close_requested = true;
        if (value.find("keep-alive") != std::string::npos) close_requested = false;
      } else if (name == "transfer-encoding") {
        bad = true;  // no request here has a chunked body
      }
    }
    if (upgrades > 1 || keys > 1 || versions > 1 || origins > 1 || lengths > 1) {
      const std::string out = response_head(FrameAnswer{400, {}, {}}, true);
      (void)send_all(fd, out.data(), out.size());
      break;
    }
    if (bad || content_length > kMaxBody) break;
    buffer.erase(0, head_end + 4);
    // Skip the body: no request's body is read, so none is kept either.
    std::size_t body_left = content_length;
    while (keep_open && body_left > 0) {
      if (buffer.empty() && !read_more(fd, buffer, Clock::now() + limits_.stall)) keep_open = false;
      const std::size_t skip = std::min(body_left, buffer.size());
      buffer.erase(0, skip);
      body_left -= skip;
    }
    if (!keep_open) break;

    const bool allowed = path_allowed(path_of(target));
    if (const LoopbackRoute* route = allowed ? route_for(path_of(target)) : nullptr) {
      // Only the app's page may open a route; a plain request there has nothing to get.
      const uint16_t refusal = origin != page_origin_                                    ? 403
                               : method != "GET" || !upgrade || socket_key.empty() ||
                                         socket_version != "13" || content_length != 0 ? 400
                                                                                        : 0;
      if (refusal != 0) {
        const std::string out = response_head(FrameAnswer{refusal, {}, {}}, true);
        (void)send_all(fd, out.data(), out.size());
        break;
      }
      const std::string out = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Accept: " + websocket_accept(socket_key) + "\r\n\r\n";
      if (!send_all(fd, out.data(), out.size())) break;
      serve_socket(fd, std::move(buffer), *route);
      break;
    }

    const std::size_t q = target.find('?');
    FrameAnswer answer;
    if (!allowed) {
      answer.status = 404;
      close_requested = true;
    } else {
      std::optional<std::string_view> query;
      if (q != std::string_view::npos) query = std::string_view(target).substr(q + 1);
      answer = handler_(query);
    }

    const std::string out = response_head(answer, close_requested);
    const bool with_body = method != "HEAD" && answer.status != 204;
    if (!send_all(fd, out.data(), out.size())) break;
    if (with_body && !answer.body.empty() &&
        !send_all(fd, reinterpret_cast<const char*>(answer.body.data()), answer.body.size()))
      break;
    if (close_requested) break;
  }
  std::lock_guard lock(mu_);
  open_.erase(fd);
  ::close(fd);  // under the lock, so stop() never shuts a reused number
  idle_.notify_all();
}

}  // namespace nuvok
