// Figures for the file service: cold and warm listings against command-line
// tools over the same trees, and chunked copies through the dispatcher.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/thread_pool.h"
#include "main/dispatcher.h"
#include "sync_files/file_listing.h"
#include "sync_files/hash_cache_state.h"
#include "sync_files/sync_commands.h"

namespace fs = std::filesystem;
using namespace nuvok;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Best of `runs` wall times of f.
template <class F>
double best_of(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    f();
    best = std::min(best, seconds_since(t));
  }
  return best;
}

void write_random_file(const fs::path& p, std::size_t size, std::mt19937_64& rng) {
  fs::create_directories(p.parent_path());
  std::vector<uint64_t> block(1 << 17);
  std::ofstream out(p, std::ios::binary);
  for (std::size_t done = 0; done < size;) {
    for (auto& x : block) x = rng();
    std::size_t n = std::min(size - done, block.size() * sizeof(uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    done += n;
  }
}

int run_shell(const std::string& command) { return std::system(command.c_str()); }

void cold_listing(const fs::path& dir) {
  std::mt19937_64 rng(1);
  const int files = 64;
  const std::size_t size = 16u << 20;
  std::string names;
  for (int i = 0; i < files; ++i) {
    fs::path p = dir / ("f" + std::to_string(i) + ".bin");
    write_random_file(p, size, rng);
    names += " '" + p.string() + "'";
  }
  const double gib = files * double(size) / (1 << 30);
  // Both read from the page cache: the comparison is hashing, not the disk.
  double tool = best_of(3, [&] { run_shell("openssl dgst -sha256" + names + " > /dev/null"); });
  double ours = best_of(3, [&] {
    HashCacheState cache;
    list_folder(cache, dir.string(), false);
  });
  std::printf("cold get_files over %.2f GiB (%d files): %.0f MiB/s; openssl dgst -sha256: %.0f MiB/s; ratio %.2f (goal >= 0.8)\n",
              gib, files, gib * 1024 / ours, gib * 1024 / tool, tool / ours);
}

// A first scan of many small files, as a new folder of them is scanned before it is announced.
void cold_small_files(const fs::path& dir) {
  const int files = 10000;
  std::mt19937_64 rng(3);
  for (int i = 0; i < files; ++i) {
    fs::path p = dir / ("d" + std::to_string(i % 100)) / ("f" + std::to_string(i) + ".bin");
    fs::create_directories(p.parent_path());
    write_random_file(p, 4096, rng);
  }
  double listing = best_of(5, [&] {
    HashCacheState cache;
    list_folder(cache, dir.string(), false);
  });
  std::printf("cold get_files over %d files of 4 KiB in 100 folders (page cache warm): %.1f ms\n", files, listing * 1e3);
}

void warm_listing(const fs::path& dir) {
  const int files = 10000;
  std::mt19937_64 rng(2);
  for (int i = 0; i < files; ++i) {
    fs::path p = dir / ("d" + std::to_string(i / 100)) / ("file-" + std::to_string(i) + ".txt");
    fs::create_directories(p.parent_path());
    std::ofstream(p) << rng();
  }
  HashCacheState cache;
  list_folder(cache, dir.string(), false);
  // Taken in turns, so a busy moment of the machine falls on each of them alike.
  double tool = 1e30, listing = 1e30, with_json = 1e30;
  for (int round = 0; round < 15; ++round) {
    tool = std::min(tool, best_of(1, [&] { run_shell("find '" + dir.string() + "' -printf '%s %T@\\n' > /dev/null"); }));
    listing = std::min(listing, best_of(1, [&] { list_folder(cache, dir.string(), false); }));
    with_json = std::min(with_json, best_of(1, [&] { (void)get_files(cache, dir.string(), false).value().dump(); }));
  }
  std::printf("warm get_files over %d files: %.1f ms (%.1f ms with the JSON text); find -printf: %.1f ms; "
              "ratio %.2fx (goal <= 1x)\n",
              files, listing * 1e3, with_json * 1e3, tool * 1e3, with_json / tool);
}

struct NullLauncher : DesktopLauncher {
  Status open_with_default(const std::string&) override { return {}; }
  Status show_item(const std::string&) override { return {}; }
};

void chunk_copy(const fs::path& dir) {
  std::mt19937_64 rng(3);
  const std::size_t size = 256u << 20;
  const std::size_t chunk = 64 * 1024;
  write_random_file(dir / "src/big.bin", size, rng);
  CommandTable table;
  add_sync_file_commands(table, SyncFilesServices{std::make_shared<NullLauncher>(), nullptr});
  PoolTaskRunner runner;
  Dispatcher dispatcher(table, runner);
  auto call = [&](const char* name, json payload) {
    auto promise = std::make_shared<std::promise<std::pair<bool, json>>>();
    auto future = promise->get_future();
    dispatcher.dispatch(CommandCall{name, Payload::from_json(std::move(payload)), nullptr, nullptr},
                        Resolver([promise](bool ok, const json& v) { promise->set_value({ok, v}); }));
    return future;
  };
  const std::string src = (dir / "src").string(), dst = (dir / "dst").string();
  auto copy_with = [&](std::size_t in_flight) {
    auto t = Clock::now();
    std::vector<std::future<std::pair<bool, json>>> reads;
    std::vector<std::future<std::pair<bool, json>>> writes;
    for (std::size_t base = 0; base < size; base += chunk * in_flight) {
      reads.clear();
      for (std::size_t k = 0; k < in_flight && base + k * chunk < size; ++k) {
        reads.push_back(call("read_file_chunk", {{"folderPath", src}, {"relativePath", "big.bin"},
                                                 {"offset", json::number_unsigned_t(base + k * chunk)},
                                                 {"size", json::number_unsigned_t(chunk)}}));
      }
      for (std::size_t k = 0; k < reads.size(); ++k) {
        auto [ok, data] = reads[k].get();
        if (!ok) std::abort();
        writes.push_back(call("write_file_chunk", {{"folderPath", dst}, {"relativePath", "big.bin.nuvok-part"},
                                                   {"offset", json::number_unsigned_t(base + k * chunk)},
                                                   {"base64Data", data},
                                                   {"totalSize", json::number_unsigned_t(size)}}));
      }
      for (auto& w : writes) {
        if (!w.get().first) std::abort();
      }
      writes.clear();
    }
    return seconds_since(t);
  };
  double one = copy_with(1);
  double sixteen = copy_with(16);
  const double mib = double(size) / (1 << 20);
  std::printf("read_file_chunk + write_file_chunk, 64 KiB chunks through the dispatcher: %.0f MiB/s one at a time, "
              "%.0f MiB/s with 16 in flight\n",
              mib / one, mib / sixteen);
}

}  // namespace

// With a name ("cold", "small", "warm", "chunks"), only that figure.
int main(int argc, char** argv) {
  std::string tmpl = (fs::temp_directory_path() / "nuvok-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 1;
  fs::path root(tmpl);
  const auto wanted = [&](std::string_view name) { return argc < 2 || name == argv[1]; };
  if (wanted("cold")) cold_listing(root / "cold");
  if (wanted("small")) cold_small_files(root / "small");
  if (wanted("warm")) warm_listing(root / "warm");
  if (wanted("chunks")) chunk_copy(root / "chunks");
  fs::remove_all(root);
  return 0;
}
