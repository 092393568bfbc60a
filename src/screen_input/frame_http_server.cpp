#include "screen_input/frame_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "common/os_error.h"
#include "screen_input/texts.h"

namespace nuvok {
namespace {

constexpr std::size_t kMaxHead = 16 * 1024;
constexpr std::size_t kMaxBody = 1024 * 1024;
constexpr std::size_t kMaxConnections = 64;
constexpr int kIdleTimeoutMs = 60 * 1000;

const char* reason_phrase(uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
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

// Appends what the peer sends next; false when it closed or stayed idle too long.
bool read_more(int fd, std::string& buffer) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, kIdleTimeoutMs) <= 0) return false;
  char chunk[4096];
  const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buffer.append(chunk, std::size_t(n));
  return true;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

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

FrameHttpServer::FrameHttpServer(std::string secret, Handler handler)
    : secret_(std::move(secret)), handler_(std::move(handler)) {}

FrameHttpServer::~FrameHttpServer() { stop(); }

std::string FrameHttpServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + secret_;
}

Status FrameHttpServer::start() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::lock_guard lock(mu_);
      if (stopping_) return;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        ::usleep(10000);
        continue;
      }
      return;
    }
    std::lock_guard lock(mu_);
    if (stopping_ || open_.size() >= kMaxConnections) {
      ::close(fd);
      if (stopping_) return;
      continue;
    }
    open_.insert(fd);
    try {
      std::thread([this, fd] { serve_connection(fd); }).detach();
    } catch (...) {
      open_.erase(fd);
      ::close(fd);
    }
  }
}

bool FrameHttpServer::path_allowed(std::string_view path) const {
  if (path.empty() || path.front() != '/') return false;
  path.remove_prefix(1);
  const std::size_t slash = path.find('/');
  return constant_time_equal(path.substr(0, slash), secret_);
}

void FrameHttpServer::serve_connection(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string buffer;
  bool keep_open = true;
  while (keep_open) {
    // Read one request head.
    std::size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > kMaxHead) {
        keep_open = false;
        break;
      }
      if (!read_more(fd, buffer)) {
        keep_open = false;
        break;
      }
    }
    if (!keep_open) break;
    std::string_view head(buffer.data(), head_end);
    const std::size_t line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    std::string_view header_block = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);

    const std::size_t sp1 = request_line.find(' ');
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : request_line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos) break;  // not HTTP
    const std::string_view method = request_line.substr(0, sp1);
    const std::string_view target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = request_line.substr(sp2 + 1);

    std::size_t content_length = 0;
    bool close_requested = version != "HTTP/1.1";
    bool bad = false;
    while (!header_block.empty()) {
      const std::size_t e = header_block.find("\r\n");
      std::string_view line = header_block.substr(0, e);
      header_block = e == std::string_view::npos ? std::string_view() : header_block.substr(e + 2);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string name = lower(trim(line.substr(0, colon)));
      const std::string value = lower(trim(line.substr(colon + 1)));
      if (name == "content-length") {
        auto r = std::from_chars(value.data(), value.data() + value.size(), content_length);
        if (r.ec != std::errc() || r.ptr != value.data() + value.size()) bad = true;
      } else if (name == "connection") {
        if (value.find("close") != std::string::npos) close_requested = true;
        if (value.find("keep-alive") != std::string::npos) close_requested = false;
      } else if (name == "transfer-encoding") {
        bad = true;  // no request here has a chunked body
      }
    }
    if (bad || content_length > kMaxBody) break;
    buffer.erase(0, head_end + 4);
    // Skip the body: no request's body is read.
    while (buffer.size() < content_length) {
      if (!read_more(fd, buffer)) {
        keep_open = false;
        break;
      }
    }
    if (!keep_open) break;
    buffer.erase(0, content_length);

    const std::size_t q = target.find('?');
    const std::string_view path = target.substr(0, q);
    FrameAnswer answer;
    if (!path_allowed(path)) {
      answer.status = 404;
    } else {
      std::optional<std::string_view> query;
      if (q != std::string_view::npos) query = target.substr(q + 1);
      answer = handler_(query);
    }

    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason_phrase(answer.status) + "\r\n";
    for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
    if (answer.status != 204) out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    if (close_requested) out += "Connection: close\r\n";
    out += "\r\n";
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
