#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>

#include "screen_input/frame_answer.h"
#include "screen_input/frame_http_server.h"
#include "screen_input/websocket_frames.h"

namespace nuvok {
namespace {

using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;
constexpr const char* kOrigin = "nuvok://localhost";

TEST(FrameQuery, TakesTheFirstValidAfterPair) {
  const std::pair<std::optional<std::string_view>, uint64_t> cases[] = {
      {std::nullopt, 0},
      {"", 0},
      {"x=1", 0},
      {"after=5", 5},
      {"after=+5", 5},
      {"after=007", 7},
      {"after=-5", 0},
      {"after=", 0},
      {"after=+", 0},
      {"after=++5", 0},
      {"after=5x", 0},
      {"after=%35", 0},
      {"after= 5", 0},
      {"AFTER=5", 0},
      {"xafter=5", 0},
      {"after=abc&after=7", 7},
      {"after=7&after=9", 7},
      {"a=1;after=3", 0},
      {"&&after=4", 4},
      {"after=18446744073709551615", 18446744073709551615ull},
      {"after=18446744073709551616&after=2", 2},
  };
  for (const auto& [query, after] : cases) {
    EXPECT_EQ(after_from_query(query), after) << (query ? std::string(*query) : "<none>");
  }
}

TEST(FrameQuery, FormatsRatesWithOneDigitNearestTheFloat) {
  const std::pair<float, const char*> cases[] = {{0.0f, "0.0"},   {0.25f, "0.2"},        {0.75f, "0.8"},
                                                 {7.35f, "7.3"},  {16.666666f, "16.7"}, {29.97f, "30.0"},
                                                 {-1.25f, "-1.2"}, {1234.56f, "1234.6"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(fixed_one_digit(v), text) << v;
}

FrameStore& frame_store_with_frame(FrameStore& s) {
  s.active = true;
  s.sequence = 3;
  s.jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
  s.width = 1920;
  s.height = 1079;
  s.source_fps = 0.0f;
  s.process_ms = 0.75f;
  return s;
}

TEST(FrameAnswer, AnswersInTheOrderOfItsRules) {
  FrameStore s;
  // Never started: 503 at once.
  FrameAnswer a = answer_frame_request(s, 0, kOrigin);
  EXPECT_EQ(a.status, 503);
  EXPECT_EQ(a.headers, (Headers{{"Cache-Control", "no-cache, no-store, must-revalidate"},
                                {"Access-Control-Allow-Origin", kOrigin}}));
  EXPECT_TRUE(a.body.empty());

  frame_store_with_frame(s);
  a = answer_frame_request(s, 2, kOrigin);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.headers,
            (Headers{{"Content-Type", "image/jpeg"},
                     {"Cache-Control", "no-cache, no-store, must-revalidate"},
                     {"Access-Control-Allow-Origin", kOrigin},
                     {"Access-Control-Expose-Headers",
                      "X-Frame-Sequence, X-Frame-Width, X-Frame-Height, X-Frame-Source-Fps, X-Frame-Process-Ms, "
                      "X-Capture-Backend"},
                     {"X-Frame-Sequence", "3"},
                     {"X-Frame-Width", "1920"},
                     {"X-Frame-Height", "1079"},
                     {"X-Frame-Source-Fps", "0.0"},
                     {"X-Frame-Process-Ms", "0.8"},
                     {"X-Capture-Backend", "wgc-continuous"}}));
  EXPECT_EQ(a.body, s.jpeg);

  // Nothing newer while running: 204 after the wait.
  a = answer_frame_request(s, 3, kOrigin, 5ms);
  EXPECT_EQ(a.status, 204);
  a = answer_frame_request(s, 99, kOrigin, 5ms);  // a number from an earlier stream
  EXPECT_EQ(a.status, 204);

  // Stopped: the last frame stays readable, newer requests get 503.
  s.active = false;
  EXPECT_EQ(answer_frame_request(s, 2, kOrigin).status, 200);
  EXPECT_EQ(answer_frame_request(s, 3, kOrigin).status, 503);

  // A stored error wins over a newer frame.
  s.error = "encode failed";
  a = answer_frame_request(s, 0, kOrigin);
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.headers, (Headers{{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", kOrigin}}));
  EXPECT_EQ(std::string(a.body.begin(), a.body.end()), "encode failed");

  s.poisoned = true;
  a = answer_frame_request(s, 0, kOrigin);
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.headers, (Headers{{"Content-Type", "text/plain"}}));
  EXPECT_EQ(std::string(a.body.begin(), a.body.end()), "screen frame lock poisoned");
}

TEST(FrameAnswer, AWaitEndsWhenTheEncoderPublishes) {
  FrameStore s;
  s.active = true;
  std::thread encoder([&] {
    std::this_thread::sleep_for(20ms);
    std::lock_guard lock(s.mu);
    s.sequence = 1;
    s.jpeg = {1};
    s.cv.notify_all();
  });
  FrameAnswer a = answer_frame_request(s, 0, kOrigin, 60s);  // returns long before the deadline
  encoder.join();
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.headers[4].second, "1");
}

// A loopback connection whose reads give up after a few seconds, so a server
// that never ends the connection fails the test instead of hanging it.
int connect_to(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

// Sends raw HTTP and returns the raw answer up to the connection's end.
std::string raw_request(uint16_t port, const std::string& request) {
  const int fd = connect_to(port);
  EXPECT_EQ(::send(fd, request.data(), request.size(), 0), ssize_t(request.size()));
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, std::size_t(n));
  ::close(fd);
  return out;
}

TEST(FrameHttpServer, RequiresTheSecretAndKeepsHeaderOrder) {
  std::vector<std::string> queries;
  std::mutex mu;
  FrameHttpServer server("s3cret", [&](std::optional<std::string_view> q) {
    std::lock_guard lock(mu);
    queries.push_back(q ? "?" + std::string(*q) : "<none>");
    FrameAnswer a;
    a.status = 200;
    a.headers = {{"Content-Type", "image/jpeg"}, {"Cache-Control", "no-store"}, {"X-Frame-Sequence", "12"}};
    a.body = {'J', 'P', 'G'};
    return a;
  });
  ASSERT_TRUE(server.start().ok());
  EXPECT_EQ(server.base_url(), "http://127.0.0.1:" + std::to_string(server.port()) + "/s3cret");

  const std::string ok = raw_request(server.port(), "GET /s3cret/frame?after=+7&x HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(ok,
            "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nCache-Control: no-store\r\nX-Frame-Sequence: 12\r\n"
            "Content-Length: 3\r\nConnection: close\r\n\r\nJPG");
  // Any method and path under the secret.
  EXPECT_EQ(raw_request(server.port(), "POST /s3cret HTTP/1.1\r\nContent-Length: 2\r\nConnection: close\r\n\r\nab")
                .substr(0, 15),
            "HTTP/1.1 200 OK");
  for (const char* path : {"/frame?after=1", "/s3cre/frame", "/s3cretx/frame", "/", "/S3CRET/frame"}) {
    const std::string r = raw_request(server.port(), std::string("GET ") + path + " HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(r.substr(0, 22), "HTTP/1.1 404 Not Found") << path;
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(queries, (std::vector<std::string>{"?after=+7&x", "<none>"}));
}

TEST(FrameHttpServer, EndsTheConnectionOfARequestWithoutTheSecret) {
  FrameHttpServer server("s3cret", [](std::optional<std::string_view>) { return FrameAnswer{204, {}, {}}; });
  ASSERT_TRUE(server.start().ok());
  const std::string not_found = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  const std::pair<const char*, std::string> cases[] = {
      {"GET /frame HTTP/1.1\r\nHost: a\r\n\r\n", not_found},
      {"GET /frame HTTP/1.1\r\nHost: a\r\nConnection: keep-alive\r\n\r\n", not_found},
      // Only the request line is needed to know.
      {"GET /s3crex/frame HTTP/1.1\r\nHost: a\r\n", not_found},
      // A later request on a kept connection.
      {"GET /s3cret/frame HTTP/1.1\r\n\r\nGET /other HTTP/1.1\r\n\r\n", "HTTP/1.1 204 No Content\r\n\r\n" + not_found},
      {"NONSENSE\r\n", ""},
  };
  for (const auto& [request, answer] : cases) EXPECT_EQ(raw_request(server.port(), request), answer) << request;
}

// Peers that trickle bytes without the secret neither hold the page's requests
// up nor stay connected past the head deadline; nor does a head with the secret
// that never ends.
TEST(FrameHttpServer, TricklingConnectionsLeaveThePageServedAndEndAtTheDeadline) {
  FrameHttpServer server(
      "s3cret", [](std::optional<std::string_view>) { return FrameAnswer{200, {}, {'J'}}; },
      std::chrono::milliseconds(300));
  ASSERT_TRUE(server.start().ok());
  std::vector<int> trickling;
  for (int i = 0; i < 70; ++i) {
    trickling.push_back(connect_to(server.port()));
    ASSERT_EQ(::send(trickling.back(), "G", 1, 0), 1);
  }
  trickling.push_back(connect_to(server.port()));
  const std::string begun = "GET /s3cret/frame HTTP/1.1\r\nX: ";
  ASSERT_EQ(::send(trickling.back(), begun.data(), begun.size(), 0), ssize_t(begun.size()));

  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(raw_request(server.port(), "GET /s3cret/frame HTTP/1.1\r\nConnection: close\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection: close\r\n\r\nJ");
  }

  // One more byte from each every 50 ms, until the server has ended them all.
  std::size_t ended = 0;
  for (int round = 0; round < 100 && ended < trickling.size(); ++round) {
    std::this_thread::sleep_for(50ms);
    ended = 0;
    for (int& fd : trickling) {
      if (fd >= 0 && ::send(fd, "x", 1, MSG_NOSIGNAL) != 1) {
        ::close(fd);
        fd = -1;
      }
      char c;
      if (fd >= 0 && ::recv(fd, &c, 1, MSG_DONTWAIT) == 0) {
        ::close(fd);
        fd = -1;
      }
      if (fd < 0) ++ended;
    }
  }
  EXPECT_EQ(ended, trickling.size());
  for (int fd : trickling)
    if (fd >= 0) ::close(fd);
}

TEST(WebSocketFrames, AcceptsTheHandshakeKeyAndReadsMaskedFrames) {
  // The handshake example of the WebSocket protocol's definition.
  EXPECT_EQ(websocket_accept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(server_frame_head(ws_opcode::kBinary, 5), std::string("\x82\x05", 2));
  EXPECT_EQ(server_frame_head(ws_opcode::kBinary, 300), std::string("\x82\x7e\x01\x2c", 4));
  EXPECT_EQ(server_frame_head(ws_opcode::kBinary, 70000), std::string("\x82\x7f\0\0\0\0\0\x01\x11\x70", 10));

  std::string buffer = std::string("\x82\x83\x01\x02\x03\x04", 6) + std::string("\x60\x60\x60", 3) + "\x81";
  ClientFrame f;
  EXPECT_EQ(take_client_frame(buffer, 3, f), FrameRead::Ready);
  EXPECT_TRUE(f.fin);
  EXPECT_EQ(f.opcode, ws_opcode::kBinary);
  EXPECT_EQ(f.payload, "abc");
  EXPECT_EQ(buffer, "\x81");
  EXPECT_EQ(take_client_frame(buffer, 3, f), FrameRead::Incomplete);

  const std::pair<std::string, FrameRead> cases[] = {
      {std::string("\x82\x03", 2), FrameRead::Malformed},                 // not masked
      {std::string("\xc2\x80\0\0\0\0", 6), FrameRead::Malformed},         // reserved bit
      {std::string("\x09\x80\0\0\0\0", 6), FrameRead::Malformed},         // control frame in pieces
      {std::string("\x89\xfe\0\x7e", 4), FrameRead::Malformed},           // control frame too long
      {std::string("\x82\x84", 2), FrameRead::TooLarge},                  // known from the head alone
      {std::string("\x82\xff\x80\0\0\0\0\0\0\0", 10), FrameRead::TooLarge},
      {std::string("\x82\xfe\0", 3), FrameRead::Incomplete},
  };
  for (const auto& [raw, expected] : cases) {
    std::string b = raw;
    EXPECT_EQ(take_client_frame(b, 3, f), expected);
  }
}

// A WebSocket route that answers each message with its bytes reversed.
class SocketRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    LoopbackRoute reverse;
    reverse.name = "rev";
    reverse.max_message = 8;
    reverse.handle = [this](std::string_view m) {
      ++handled;
      return std::vector<uint8_t>(m.rbegin(), m.rend());
    };
    server.add_routes({reverse}, kOrigin);
    ASSERT_TRUE(server.start().ok());
  }
  static std::string handshake(const std::string& path, const std::string& origin) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: " + origin + "\r\n\r\n";
  }
  static std::string masked(uint8_t first, std::string_view payload) {
    std::string out(1, static_cast<char>(first));
    out += static_cast<char>(0x80 | payload.size());
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    out.append(mask, 4);
    for (std::size_t i = 0; i < payload.size(); ++i) out += static_cast<char>(payload[i] ^ mask[i & 3]);
    return out;
  }
  std::atomic<int> handled{0};
  FrameHttpServer server{"s3cret", [](std::optional<std::string_view>) { return FrameAnswer{204, {}, {}}; }};
};

TEST_F(SocketRoute, AnswersEachMessageOfThePageOnOneSocket) {
  const std::string opened = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
  // A message, one in two pieces with a ping between them, then a close.
  const std::string r = raw_request(server.port(), handshake("/s3cret/rev", kOrigin) + masked(0x82, "abc") +
                                                      masked(0x02, "de") + masked(0x89, "p") + masked(0x80, "fg") +
                                                      masked(0x88, "\x03\xe8"));
  EXPECT_EQ(r, opened + "\x82\x03" "cba" + "\x8a\x01p" + "\x82\x04gfed" + "\x88\x02\x03\xe8");
  EXPECT_EQ(handled, 2);
}

TEST_F(SocketRoute, RefusesStrangersAndOversizedMessagesBeforeTheRoute) {
  const std::string not_found = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  const std::string forbidden = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  const std::string bad = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  const std::string opened = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
  const std::pair<std::string, std::string> cases[] = {
      {handshake("/s3cre/rev", kOrigin) + masked(0x82, "a"), not_found},
      {handshake("/rev", kOrigin) + masked(0x82, "a"), not_found},
      {handshake("/s3cret/rev", "http://evil.example") + masked(0x82, "a"), forbidden},
      {handshake("/s3cret/rev", "null") + masked(0x82, "a"), forbidden},
      {"GET /s3cret/rev HTTP/1.1\r\nOrigin: nuvok://localhost\r\nConnection: close\r\n\r\n", bad},
      // Announced as larger than the route takes: closed with 1009 before the payload is read.
      {handshake("/s3cret/rev", kOrigin) + std::string("\x82\x89", 2), opened + "\x88\x02\x03\xf1"},
      // Pieces that together exceed it, and frames the page never sends.
      {handshake("/s3cret/rev", kOrigin) + masked(0x02, "abcde") + masked(0x80, "fghij"), opened + "\x88\x02\x03\xf1"},
      {handshake("/s3cret/rev", kOrigin) + std::string("\x82\x01x", 3), opened + "\x88\x02\x03\xea"},
      {handshake("/s3cret/rev", kOrigin) + masked(0x81, "text"), opened},
      // Two Origins, whichever comes last.
      {handshake("/s3cret/rev", "http://evil.example").insert(43, "Origin: nuvok://localhost\r\n") + masked(0x82, "a"), bad},
      {handshake("/s3cret/rev", kOrigin).insert(43, "Origin: http://evil.example\r\n") + masked(0x82, "a"), bad},
      {handshake("/s3cret/rev", kOrigin).insert(43, "Origin: nuvok://localhost\r\n") + masked(0x82, "a"), bad},
  };
  for (const auto& [request, answer] : cases) EXPECT_EQ(raw_request(server.port(), request), answer) << request;
  EXPECT_EQ(handled, 0);
}

// A route that takes messages of up to 16 MiB, and peers that stop midway
// through one of 8 MiB, as a stuck or hostile local process might.
class LargeMessages : public ::testing::Test {
 protected:
  void start(ConnectionLimits limits) {
    LoopbackRoute sink;
    sink.name = "sink";
    sink.max_message = 16 << 20;
    sink.handle = [](std::string_view m) { return std::vector<uint8_t>{static_cast<uint8_t>(m.size() & 0xFF)}; };
    server.add_routes({sink}, kOrigin);
    server.set_limits(limits);
    ASSERT_TRUE(server.start().ok());
  }
  // A socket that has sent the first `sent` bytes of a message of `size` (8 MiB unless given), its handshake answer read.
  int stalled_socket(std::size_t sent, uint64_t size = 8 << 20) {
    const int fd = connect_to(server.port());
    std::string out = "GET /s3cret/sink HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: " +
                      std::string(kOrigin) + "\r\n\r\n";
    out += "\x82\xff";
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xFF);
    out += std::string(4, '\0');  // masked with zeros
    out += std::string(sent, 'x');
    for (std::size_t at = 0; at < out.size();) {
      const ssize_t n = ::send(fd, out.data() + at, out.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += std::size_t(n);
    }
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) head += c;
    EXPECT_EQ(head.substr(0, 12), "HTTP/1.1 101");
    return fd;
  }
  // What the server sent before it ended the connection; nullopt when it was still open after 5 s.
  static std::optional<std::string> rest_until_closed(int fd) {
    std::string out;
    char buf[256];
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n == 0 || (n < 0 && errno == ECONNRESET)) return out;
      if (n < 0) return std::nullopt;
      out.append(buf, std::size_t(n));
    }
  }
  std::size_t buffered_after_a_moment() {
    for (int i = 0; i < 100 && server.buffered_bytes() > 0; ++i) std::this_thread::sleep_for(10ms);
    return server.buffered_bytes();
  }
  FrameHttpServer server{"s3cret", [](std::optional<std::string_view>) { return FrameAnswer{204, {}, {}}; }};
};

TEST_F(LargeMessages, ASocketThatStopsMidwayEndsSoonAndGivesItsBuffersBack) {
  start({300ms, 256 << 20});
  const int fd = stalled_socket(2 << 20);
  for (int i = 0; i < 100 && server.buffered_bytes() < (std::size_t(2) << 20); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_GE(server.buffered_bytes(), std::size_t(2) << 20);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(rest_until_closed(fd), std::string());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  ::close(fd);
  EXPECT_EQ(buffered_after_a_moment(), 0u);
}

TEST_F(LargeMessages, AllSocketsTogetherBufferNoMoreThanTheirBound) {
  start({10s, 6 << 20});
  std::vector<int> fds;
  for (int i = 0; i < 4; ++i) {
    fds.push_back(stalled_socket(2 << 20));
    EXPECT_LE(server.buffered_bytes(), std::size_t(6) << 20);
  }
  // The one that went past the bound was told to come back later (1013) and
  // closed (a reset, when its bytes were still coming, may take the frame with it).
  int refused = 0;
  for (int& fd : fds) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) == 1) {
      const std::optional<std::string> rest = rest_until_closed(fd);
      EXPECT_TRUE(rest == std::string("\x88\x02\x03\xf5", 4) || rest == std::string()) << rest.value_or("<open>");
      ++refused;
    }
  }
  EXPECT_GE(refused, 1);
  for (int fd : fds) ::close(fd);
  EXPECT_EQ(buffered_after_a_moment(), 0u);
  // Once they are gone a whole message goes through again.
  const int fd = stalled_socket((1 << 20) - 1, 1 << 20);
  ASSERT_EQ(::send(fd, "x", 1, MSG_NOSIGNAL), 1);
  char answer[3] = {};
  ASSERT_EQ(::recv(fd, answer, 3, MSG_WAITALL), 3);
  EXPECT_EQ(std::string(answer, 3), std::string("\x82\x01\0", 3));
  ::close(fd);
}

TEST(FrameHttpServer, ServesSeveralRequestsOnOneConnectionAndStopsPromptly) {
  FrameHttpServer server(new_url_secret(), [](std::optional<std::string_view>) { return FrameAnswer{204, {}, {}}; });
  ASSERT_TRUE(server.start().ok());
  const std::string base = server.base_url();
  const std::string path = base.substr(base.find('/', 7)) + "/frame";
  const std::string r = raw_request(server.port(), "GET " + path + " HTTP/1.1\r\n\r\nGET " + path +
                                                       " HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(r, "HTTP/1.1 204 No Content\r\n\r\nHTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  // An idle keep-alive connection does not hold the stop up.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server.port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::this_thread::sleep_for(20ms);
  server.stop();
  ::close(fd);
  EXPECT_EQ(new_url_secret().size(), 64u);
  EXPECT_NE(new_url_secret(), new_url_secret());
}

}  // namespace
}  // namespace nuvok
