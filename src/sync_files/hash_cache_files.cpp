#include "sync_files/hash_cache_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "common/sha256.h"
#include "sync_files/unique_fd.h"

namespace nuvok {
namespace {

// The file: this mark, the folder's path, the entry count, the entries (each
// its path below the folder, size, time in ns, inode, device and hash), then
// the SHA-256 of all before it.
constexpr std::string_view kMark{"NUVOKHC\x01", 8};
constexpr std::size_t kDigest = 32;
// A file larger than this is no cache of ours.
constexpr uint64_t kLargestFile = uint64_t{1} << 32;
// Writes of a folder's file are at least this far apart...
constexpr std::chrono::milliseconds kMinSpacing{2000};
// ...and twenty times as far as the last one took, up to this.
constexpr std::chrono::milliseconds kMaxSpacing{30000};

template <class T>
void put(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  template <class T>
  bool get(T& v) {
    if (s_.size() - at_ < sizeof v) return false;
    std::memcpy(&v, s_.data() + at_, sizeof v);
    at_ += sizeof v;
    return true;
  }
  bool bytes(std::size_t n, std::string_view& v) {
    if (s_.size() - at_ < n) return false;
    v = s_.substr(at_, n);
    at_ += n;
    return true;
  }
  bool done() const { return at_ == s_.size(); }

 private:
  std::string_view s_;
  std::size_t at_ = 0;
};

std::string digest_of(std::string_view bytes) {
  Sha256 h;
  h.update(bytes.data(), bytes.size());
  const auto d = h.finish();
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

bool read_whole(const std::string& path, std::string& out) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<uint64_t>(st.st_size) > kLargestFile) return false;
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool unhex(std::string_view raw, std::string& hex) {
  if (raw.size() != kDigest) return false;
  hex = to_lower_hex(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
  return true;
}

bool hex_to_raw(const std::string& hex, std::string& raw) {
  if (hex.size() != 2 * kDigest) return false;
  raw.resize(kDigest);
  for (std::size_t i = 0; i < kDigest; ++i) {
    char pair[3] = {hex[2 * i], hex[2 * i + 1], 0};
    char* end = nullptr;
    const long v = std::strtol(pair, &end, 16);
    if (end != pair + 2) return false;
    raw[i] = static_cast<char>(v);
  }
  return true;
}

// The entries a file keeps for `folder_prefix`; false when it is damaged or another folder's.
bool parse(std::string_view file, const std::string& folder_prefix,
           std::vector<std::pair<std::string, HashCacheEntry>>& out) {
  if (file.size() < kMark.size() + kDigest) return false;
  const std::string_view body = file.substr(0, file.size() - kDigest);
  if (digest_of(body) != file.substr(body.size())) return false;
  Reader r(body);
  std::string_view mark, folder;
  uint32_t folder_size;
  uint64_t count;
  if (!r.bytes(kMark.size(), mark) || mark != kMark) return false;
  if (!r.get(folder_size) || !r.bytes(folder_size, folder) || folder != folder_prefix) return false;
  if (!r.get(count) || count > body.size()) return false;
  out.reserve(static_cast<std::size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t name_size;
    std::string_view name, raw_hash;
    HashCacheEntry e;
    if (!r.get(name_size) || !r.bytes(name_size, name) || name.empty()) return false;
    if (!r.get(e.size) || !r.get(e.modified_ns) || !r.get(e.inode) || !r.get(e.device)) return false;
    if (!r.bytes(kDigest, raw_hash) || !unhex(raw_hash, e.hash)) return false;
    out.emplace_back(std::string(name), std::move(e));
  }
  return r.done();
}

std::string canonical_folder(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string out(real);
  std::free(real);
  if (out.empty() || out.back() != '/') out.push_back('/');
  return out;
}

}  // namespace

HashCacheState::HashCacheState() = default;

HashCacheState::~HashCacheState() {
  // Written out while the entries are still here.
  files.reset();
}

HashCacheFiles::HashCacheFiles(HashCacheState& owner, std::string dir)
    : owner_(owner), dir_(std::move(dir)), spacing_(kMinSpacing) {}

HashCacheFiles::~HashCacheFiles() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
  flush();
}

std::string HashCacheFiles::file_for(const std::string& folder_prefix) const {
  return dir_ + "/" + sha256_hex(folder_prefix).substr(0, 32) + ".hashes";
}

// The cache's own files never lie inside a folder they keep (a synced home
// folder): each write would be a change to sync.
bool HashCacheFiles::kept_apart(const std::string& folder_prefix) const {
  const std::string folder = canonical_folder(folder_prefix);
  std::string dir = canonical_folder(dir_);
  if (dir.empty()) dir = dir_ + "/";
  return !folder.empty() && !dir.starts_with(folder) && !dir.starts_with(folder_prefix);
}

void HashCacheFiles::load(const std::string& folder_prefix) {
  {
    std::lock_guard lock(mu_);
    if (!loaded_.insert(folder_prefix).second) return;
  }
  if (!kept_apart(folder_prefix)) return;
  std::string file;
  std::vector<std::pair<std::string, HashCacheEntry>> kept;
  if (!read_whole(file_for(folder_prefix), file) || !parse(file, folder_prefix, kept)) return;
  std::lock_guard lock(owner_.mu);
  for (auto& [name, entry] : kept) owner_.entries.try_emplace(folder_prefix + name, std::move(entry));
}

void HashCacheFiles::changed(const std::string& folder_prefix) {
  {
    std::lock_guard lock(mu_);
    if (stopping_ || !dirty_.insert(folder_prefix).second) return;
    if (!writer_.joinable()) {
      try {
        writer_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        return;  // written when the program ends
      }
    }
  }
  wake_.notify_all();
}

void HashCacheFiles::flush() {
  std::set<std::string> waiting;
  {
    std::lock_guard lock(mu_);
    waiting.swap(dirty_);
  }
  for (const std::string& folder : waiting) write(folder);
}

void HashCacheFiles::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !dirty_.empty(); });
    // Changes gather for a while: a first scan of many files changes the entries again and again.
    wake_.wait_for(lock, spacing_, [&] { return stopping_; });
    if (stopping_) return;
    std::set<std::string> waiting;
    waiting.swap(dirty_);
    lock.unlock();
    const auto started = std::chrono::steady_clock::now();
    for (const std::string& folder : waiting) write(folder);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    lock.lock();
    spacing_ = std::clamp(took * 20, kMinSpacing, kMaxSpacing);
  }
}

void HashCacheFiles::write(const std::string& folder_prefix) {
  if (!kept_apart(folder_prefix)) return;
  std::lock_guard writing(write_mu_);
  std::vector<std::pair<std::string, HashCacheEntry>> kept;
  {
    std::lock_guard lock(owner_.mu);
    for (const auto& [key, entry] : owner_.entries) {
      if (key.size() > folder_prefix.size() && key.starts_with(folder_prefix)) {
        kept.emplace_back(key.substr(folder_prefix.size()), entry);
      }
    }
  }
  const std::string path = file_for(folder_prefix);
  if (kept.empty()) {
    ::unlink(path.c_str());
    return;
  }
  std::string out;
  out.reserve(64 + kept.size() * 96);
  out.append(kMark);
  put(out, static_cast<uint32_t>(folder_prefix.size()));
  out.append(folder_prefix);
  uint64_t count = 0;
  const std::size_t count_at = out.size();
  put(out, count);
  std::string raw;
  for (const auto& [name, e] : kept) {
    if (name.size() > UINT32_MAX || !hex_to_raw(e.hash, raw)) continue;
    put(out, static_cast<uint32_t>(name.size()));
    out.append(name);
    put(out, e.size);
    put(out, e.modified_ns);
    put(out, e.inode);
    put(out, e.device);
    out.append(raw);
    ++count;
  }
  std::memcpy(out.data() + count_at, &count, sizeof count);
  out.append(digest_of(out));

  std::error_code ec;
  if (std::filesystem::create_directories(dir_, ec)) ::chmod(dir_.c_str(), 0700);
  const std::string part = path + ".part";
  UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return;
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(fd.get(), out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::unlink(part.c_str());
      return;
    }
    done += static_cast<std::size_t>(n);
  }
  fd = UniqueFd();
  if (::rename(part.c_str(), path.c_str()) != 0) ::unlink(part.c_str());
}

void load_folder_hashes(HashCacheState& cache, const std::string& folder_prefix) {
  if (cache.files) cache.files->load(folder_prefix);
}

void folder_hashes_changed(HashCacheState& cache, const std::string& folder_prefix) {
  if (cache.files) cache.files->changed(folder_prefix);
}

void keep_hash_cache_in(HashCacheState& cache, const std::string& dir) {
  cache.files = std::make_unique<HashCacheFiles>(cache, dir);
}

}  // namespace nuvok
