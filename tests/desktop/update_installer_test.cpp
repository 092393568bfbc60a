#include "desktop/update_installer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "../context_menu/temp_dir.h"
#include "../main/fake_app.h"

namespace nuvok {
namespace {

using testing::slurp;
using testing::TempDir;
namespace fs = std::filesystem;

std::string sha256_hex(const std::string& bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
  std::string out;
  char buf[3];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", d[i]);
    out += buf;
  }
  return out;
}

const std::string kBody = [] {
  std::string s;
  for (int i = 0; s.size() < 300000; ++i) s += "chunk " + std::to_string(i) + "\n";
  return s;
}();

class UpdateServer {
 public:
  UpdateServer() {
    svr.Get("/file", [](const httplib::Request&, httplib::Response& res) { res.set_content(kBody, "application/octet-stream"); });
    svr.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    svr.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
        if (offset < kBody.size()) {
          sink.write(kBody.data() + offset, std::min<size_t>(65536, kBody.size() - offset));
        } else {
          sink.done();
        }
        return true;
      });
    });
    svr.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(kBody.size(), "application/octet-stream",
                               [](size_t offset, size_t length, httplib::DataSink& sink) {
                                 if (offset >= 100000) return false;  // drops the connection
                                 sink.write(kBody.data() + offset, std::min<size_t>(length, 100000 - offset));
                                 return true;
                               });
    });
    svr.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("no", "text/plain");
    });
    svr.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      res.set_redirect(n == 0 ? "/file" : "/hop/" + std::to_string(n - 1), 302);
    });
    svr.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      entered.set_value();
      release.get_future().wait();
      res.set_content("slow", "text/plain");
    });
    svr.Get("/headers", [this](const httplib::Request& req, httplib::Response& res) {
      seen_accept = req.get_header_value("Accept");
      seen_agent = req.has_header("User-Agent");
      res.set_content(kBody, "application/octet-stream");
    });
    port = svr.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { svr.listen_after_bind(); });
    while (!svr.is_running()) std::this_thread::yield();
  }
  ~UpdateServer() {
    svr.stop();
    thread.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

  httplib::Server svr;
  int port = 0;
  std::thread thread;
  std::promise<void> entered, release;
  std::string seen_accept;
  bool seen_agent = true;
};

class UpdateDownload : public ::testing::Test {
 protected:
  UpdateDownload() {
    hooks.events = &events;
    hooks.install = [this](const fs::path& p) -> Result<InstallOutcome> {
      installed.push_back(p);
      installed_bytes = slurp(p);
      return install_result;
    };
    hooks.schedule_restart = [this] { ++restarts; };
  }
  Status run(const std::string& path, std::optional<std::string> sha, const std::string& name = "nuvok_2.0.0_amd64.deb") {
    auto r = download_and_install_update({server.url(path), std::move(sha), name}, cache, hooks);
    if (!r) return make_error(r.error());
    return {};
  }
  fs::path folder() const { return cache / "nuvok-update"; }

  UpdateServer server;
  TempDir tmp;
  fs::path cache = tmp / "cache/app";
  testing::RecordingEvents events;
  UpdateHooks hooks;
  std::vector<fs::path> installed;
  std::string installed_bytes;
  Result<InstallOutcome> install_result = InstallOutcome::Installed;
  int restarts = 0;
};

TEST_F(UpdateDownload, DownloadsWithProgressVerifiesInstallsAndRestarts) {
  Status s = run("/headers", " " + [] { std::string u = sha256_hex(kBody); for (char& c : u) c = std::toupper(c); return u; }() + "\n");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(installed, std::vector<fs::path>{folder() / "nuvok_2.0.0_amd64.deb"});
  EXPECT_EQ(installed_bytes, kBody);
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(slurp(folder() / "nuvok_2.0.0_amd64.deb"), kBody);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), {}), 1);  // no temporary file left
  struct stat st {};
  ASSERT_EQ(::stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_FALSE(events.emitted.empty());
  uint64_t previous = 0;
  for (const auto& [name, payload] : events.emitted) {
    EXPECT_EQ(name, "update://progress");
    EXPECT_EQ(payload["total"], kBody.size());
    EXPECT_GT(payload["downloaded"].get<uint64_t>(), previous);
    previous = payload["downloaded"];
  }
  EXPECT_EQ(previous, kBody.size());
  EXPECT_EQ(server.seen_accept, "*/*");
  EXPECT_FALSE(server.seen_agent);
}

TEST_F(UpdateDownload, UnannouncedLengthAndEmptyBody) {
  ASSERT_TRUE(run("/chunked", sha256_hex(kBody)).ok());
  for (const auto& e : events.emitted) EXPECT_EQ(e.second["total"], 0);
  EXPECT_EQ(events.emitted.back().second["downloaded"], kBody.size());
  events.emitted.clear();
  ASSERT_TRUE(run("/empty", sha256_hex(""), "empty.deb").ok());
  EXPECT_TRUE(events.emitted.empty());
  EXPECT_EQ(slurp(folder() / "empty.deb"), "");
}

TEST_F(UpdateDownload, StatusAndRedirectFailures) {
  EXPECT_EQ(run("/status/404", sha256_hex(kBody)).error(), "download failed: HTTP 404 Not Found");
  EXPECT_EQ(run("/status/599", sha256_hex(kBody)).error(), "download failed: HTTP 599 <unknown status code>");
  EXPECT_EQ(run("/status/418", sha256_hex(kBody)).error(), "download failed: HTTP 418 I'm a teapot");
  EXPECT_TRUE(fs::is_empty(folder()));
  Status ten = run("/hop/9", sha256_hex(kBody));
  ASSERT_TRUE(ten.ok()) << ten.error();
  EXPECT_EQ(installed.size(), 1u);
  Status eleven = run("/hop/10", sha256_hex(kBody));
  EXPECT_TRUE(eleven.error().starts_with("error following redirect for url (")) << eleven.error();
  EXPECT_EQ(installed.size(), 1u);
}

TEST_F(UpdateDownload, BrokenBodyLeavesNoFile) {
  EXPECT_EQ(run("/cut", sha256_hex(kBody)).error(), "request or response body error for url (" + server.url("/cut") + ")");
  EXPECT_TRUE(fs::is_empty(folder()));
  EXPECT_FALSE(events.emitted.empty());
  EXPECT_TRUE(installed.empty());
}

TEST_F(UpdateDownload, DigestIsRequiredAndChecked) {
  for (std::optional<std::string> none : {std::optional<std::string>(), std::optional<std::string>(" \n")}) {
    EXPECT_EQ(run("/file", none).error(), "the update carries no SHA-256 digest, so it cannot be checked");
  }
  EXPECT_FALSE(fs::exists(folder()));
  const std::string wrong(64, 'A');
  EXPECT_EQ(run("/file", wrong).error(),
            "checksum mismatch (expected " + std::string(64, 'a') + ", got " + sha256_hex(kBody) + ")");
  EXPECT_TRUE(fs::is_empty(folder()));
  EXPECT_TRUE(installed.empty());
  EXPECT_EQ(restarts, 0);
}

TEST_F(UpdateDownload, OnlyHttpsOrLoopbackHttp) {
  UpdateRequest plain{"http://updates.example.com/setup", sha256_hex(kBody), "s.deb"};
  EXPECT_EQ(download_and_install_update(plain, cache, hooks).error(),
            "refusing to download an update over plain HTTP: http://updates.example.com/setup");
  UpdateRequest ftp{"ftp://127.0.0.1/setup", sha256_hex(kBody), "s.deb"};
  EXPECT_EQ(download_and_install_update(ftp, cache, hooks).error(), "builder error for url (ftp://127.0.0.1/setup)");
  EXPECT_TRUE(is_allowed_update_url("https://updates.example.com/x"));
  EXPECT_TRUE(is_allowed_update_url("http://localhost:8/x"));
  EXPECT_TRUE(is_allowed_update_url("http://[::1]:8/x"));
  EXPECT_FALSE(is_allowed_update_url("http://127.0.0.1.example.com/x"));
  EXPECT_FALSE(is_allowed_update_url("not a url"));
  UpdateRequest refused{"http://127.0.0.1:1/setup", sha256_hex(kBody), "s.deb"};
  EXPECT_EQ(download_and_install_update(refused, cache, hooks).error(),
            "error sending request for url (http://127.0.0.1:1/setup)");
}

TEST_F(UpdateDownload, ASecondCallWhileOneRunsIsRefused) {
  auto first = std::async(std::launch::async, [&] { return run("/slow", sha256_hex("slow")); });
  server.entered.get_future().wait();
  EXPECT_EQ(run("/file", sha256_hex(kBody)).error(), "an update is already being downloaded");
  server.release.set_value();
  EXPECT_TRUE(first.get().ok());
  EXPECT_TRUE(run("/file", sha256_hex(kBody)).ok());
}

TEST_F(UpdateDownload, OnlyAPackageIsDownloadedAndOnlyAnInstalledOneRestarts) {
  for (const std::string name : {"setup.sh", "nuvok", ".deb", "nuvok.deb.sh", "a/b/"}) {
    EXPECT_EQ(run("/file", sha256_hex(kBody), name).error(),
              "the update is not a Debian package (.deb): " + installer_file_name(name));
  }
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_TRUE(events.emitted.empty());

  // Handed to the desktop's installer: the program goes on; refused: it says why.
  install_result = InstallOutcome::HandedOver;
  EXPECT_TRUE(run("/file", sha256_hex(kBody)).ok());
  install_result = make_error("the installation was not allowed");
  EXPECT_EQ(run("/file", sha256_hex(kBody)).error(), "the installation was not allowed");
  EXPECT_EQ(installed.size(), 2u);
  EXPECT_EQ(restarts, 0);
  // The checked package stays for another try.
  EXPECT_EQ(slurp(folder() / "nuvok_2.0.0_amd64.deb"), kBody);
}

TEST(UpdateInstaller, InstallerNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"setup.exe", "setup.exe"},       {"a/b/setup.exe", "setup.exe"}, {"a\\b\\setup.exe", "setup.exe"},
      {"a/b/", "b"},                    {"", "nuvok-setup.bin"},        {"a/..", "nuvok-setup.bin"},
      {"C:\\", "nuvok-setup.bin"},      {"C:setup", "setup"},           {"\\\\server\\share", "nuvok-setup.bin"},
      {"\\\\server\\share\\x.msi", "x.msi"}, {"./x/.", "x"},             {"/", "nuvok-setup.bin"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(installer_file_name(in), out) << in;
}

TEST(UpdateInstaller, ExitThreadWaitsThenExitsOnce) {
  testing::FakeApp app;
  std::vector<std::chrono::milliseconds> waits;
  update_exit_thread(app, [&](std::chrono::milliseconds d) {
    EXPECT_EQ(app.exit_code, -1);
    waits.push_back(d);
  });
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(900)});
  EXPECT_EQ(app.exit_code, 0);
}

}  // namespace
}  // namespace nuvok
