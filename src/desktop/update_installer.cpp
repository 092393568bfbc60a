#include "desktop/update_installer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/os_error.h"
#include "common/private_folder.h"
#include "desktop/texts.h"
#include "desktop/utf8_text.h"

namespace nuvok {
namespace t = desktop_texts;

std::string installer_file_name(std::string_view file_name) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : file_name) {
    if (c == '/' || c == '\\') {
      parts.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  parts.push_back(std::move(current));
  std::size_t first = 0;
  // A network-share prefix (\\server\share) and a drive ("C:") are no components.
  if (parts.size() >= 4 && parts[0].empty() && parts[1].empty()) first = 4;
  if (first < parts.size() && parts[first].size() >= 2 && parts[first][1] == ':' && std::isalpha(static_cast<unsigned char>(parts[first][0])))
    parts[first].erase(0, 2);
  std::string last;
  for (std::size_t i = first; i < parts.size(); ++i) {
    if (!parts[i].empty() && parts[i] != ".") last = parts[i];
  }
  if (last.empty() || last == "..") return std::string(t::kDefaultInstallerName);
  return last;
}

std::string http_reason_phrase(long status) {
  switch (status) {
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

namespace {

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string for_url(std::string_view phrase, const std::string& url) {
  return std::string(phrase) + " for url (" + url + ")";
}

bool is_loopback_host(std::string host) {
  host = lower_ascii(host);
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  // 127.0.0.0/8 written as a dotted quad.
  if (host.rfind("127.", 0) != 0) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return false;
  }
  return dots == 3;
}

struct CurlUrl {
  CURLU* h = curl_url();
  ~CurlUrl() { curl_url_cleanup(h); }
  std::string get(CURLUPart part) const {
    char* out = nullptr;
    if (curl_url_get(h, part, &out, 0) != CURLUE_OK) return {};
    std::string s(out);
    curl_free(out);
    return s;
  }
};

// One HTTP exchange's state, shared with libcurl's callbacks.
struct Exchange {
  const std::filesystem::path* folder = nullptr;
  EventSink* events = nullptr;
  CURL* curl = nullptr;
  long status = 0;
  bool body_wanted = false;  // a final 2xx response
  uint64_t total = 0, downloaded = 0;
  int fd = -1;
  std::string temp_path;
  std::string local_error;  // a file error that stopped the transfer
  EVP_MD_CTX* sha = nullptr;
};

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::string_view line(data, size * n);
  if (line != "\r\n" && line != "\n") return size * n;
  curl_easy_getinfo(x->curl, CURLINFO_RESPONSE_CODE, &x->status);
  if (x->status < 200) return size * n;  // an interim response; the real head follows
  if (x->status > 299) return size * n;  // redirect or failure: the body is refused when it comes
  curl_off_t length = -1;
  curl_easy_getinfo(x->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  x->total = length > 0 ? static_cast<uint64_t>(length) : 0;
  std::string tmpl = (*x->folder / ".download-XXXXXX").string();
  x->fd = ::mkstemp(tmpl.data());
  if (x->fd < 0) {
    x->local_error = last_os_error_text();
    return 0;
  }
  x->temp_path = tmpl;
  x->body_wanted = true;
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const size_t len = size * n;
  if (!x->body_wanted) return 0;
  for (size_t done = 0; done < len;) {
    ssize_t w = ::write(x->fd, data + done, len - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      x->local_error = last_os_error_text();
      return 0;
    }
    done += static_cast<size_t>(w);
  }
  EVP_DigestUpdate(x->sha, data, len);
  x->downloaded += len;
  x->events->emit_event(t::kProgressEvent, json{{"downloaded", x->downloaded}, {"total", x->total}});
  return len;
}

// Loopback hosts never go through a proxy; the environment's own list stays.
std::string no_proxy_list() {
  std::string list = "localhost,127.0.0.1,::1";
  for (const char* var : {"NO_PROXY", "no_proxy"}) {
    if (const char* v = std::getenv(var); v && *v) return std::string(v) + "," + list;
  }
  return list;
}

std::atomic<bool> g_update_running{false};

struct RunningFlag {
  bool owned = !g_update_running.exchange(true);
  ~RunningFlag() {
    if (owned) g_update_running = false;
  }
};

Status prepare_folder(const std::filesystem::path& folder) {
  if (Status s = create_private_folder(folder); !s) return s;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return make_error(last_os_error_text());
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return make_error(os_error_text(EPERM));
  if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return make_error(last_os_error_text());
  return {};
}

std::string hex(const unsigned char* bytes, unsigned len) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xF];
  }
  return out;
}

}  // namespace

bool is_allowed_update_url(const std::string& url, std::string* scheme_out) {
  CurlUrl u;
  if (!u.h || curl_url_set(u.h, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  std::string scheme = lower_ascii(u.get(CURLUPART_SCHEME));
  if (scheme_out) *scheme_out = scheme;
  if (scheme == "https") return true;
  return scheme == "http" && is_loopback_host(u.get(CURLUPART_HOST));
}

Result<InstallOutcome> download_and_install_update(const UpdateRequest& request, const std::filesystem::path& cache_dir,
                                                   const UpdateHooks& hooks) {
  RunningFlag running;
  if (!running.owned) return make_error(std::string(t::kUpdateRunning));
  const std::string expected = lower_ascii(trim_unicode_whitespace(request.sha256.value_or("")));
  if (expected.empty()) return make_error(std::string(t::kNoDigest));
  const std::string name = installer_file_name(request.file_name);
  // Updates are installed as packages; a downloaded file is never run itself.
  if (!is_debian_package_name(name)) return make_error(std::string(t::kNotAPackage) + name);
  if (cache_dir.empty()) return make_error(std::string(t::kUnknownPath));
  const std::filesystem::path folder = cache_dir / "nuvok-update";
  if (Status s = prepare_folder(folder); !s) return make_error(s.error());
  const std::filesystem::path installer = folder / name;

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return make_error("builder error");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(curl_slist_append(nullptr, "Accept: */*"),
                                                                      curl_slist_free_all);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  const std::string no_proxy = no_proxy_list();

  std::string url = request.url;
  for (int redirects = 0;; ++redirects) {
    std::string scheme;
    if (!is_allowed_update_url(url, &scheme)) {
      if (scheme == "http") return make_error(std::string(t::kPlainHttp) + url);
      return make_error(redirects ? for_url("error following redirect", url) : for_url("builder error", url));
    }
    Exchange x;
    x.folder = &folder;
    x.events = hooks.events;
    x.curl = curl.get();
    x.sha = sha.get();
    EVP_DigestInit_ex(x.sha, EVP_sha256(), nullptr);
    CURL* h = curl.get();
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    // A server that goes silent is given up after a minute without data.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
    CURLcode rc = curl_easy_perform(h);

    auto discard = [&] {
      if (x.fd >= 0) ::close(x.fd);
      if (!x.temp_path.empty()) ::unlink(x.temp_path.c_str());
    };
    if (!x.local_error.empty()) {
      discard();
      return make_error(x.local_error);
    }
    if (x.status >= 300 && x.status <= 399) {
      char* location = nullptr;
      curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
      if (location) {
        std::string next(location);
        if (redirects + 1 > 10) return make_error(for_url("error following redirect", next));
        url = std::move(next);
        continue;
      }
    }
    if (x.status >= 300) return make_error("download failed: HTTP " + std::to_string(x.status) + " " + http_reason_phrase(x.status));
    if (rc != CURLE_OK) {
      discard();
      if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL) return make_error(for_url("builder error", url));
      if (!x.body_wanted) return make_error(for_url("error sending request", url));
      return make_error(for_url("request or response body error", url));
    }
    if (!x.body_wanted) return make_error(for_url("error sending request", url));

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned digest_len = 0;
    EVP_DigestFinal_ex(x.sha, digest, &digest_len);
    const std::string got = hex(digest, digest_len);
    if (::fsync(x.fd) != 0 || ::close(x.fd) != 0) {
      std::string text = last_os_error_text();
      ::unlink(x.temp_path.c_str());
      return make_error(text);
    }
    x.fd = -1;
    if (got != expected) {
      ::unlink(x.temp_path.c_str());
      return make_error("checksum mismatch (expected " + expected + ", got " + got + ")");
    }
    if (::chmod(x.temp_path.c_str(), 0600) != 0 || ::rename(x.temp_path.c_str(), installer.c_str()) != 0) {
      std::string text = last_os_error_text();
      ::unlink(x.temp_path.c_str());
      return make_error(text);
    }
    auto outcome = hooks.install(installer);
    if (outcome && *outcome == InstallOutcome::Installed) hooks.schedule_restart();
    return outcome;
  }
}

void update_exit_thread(AppHandle& app, const std::function<void(std::chrono::milliseconds)>& sleep) {
  sleep(std::chrono::milliseconds(900));
  app.exit(0);
}

}  // namespace nuvok
