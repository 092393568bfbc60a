// Fuzz target for path confinement: whatever relative path arrives, a
// resolved path never lies outside the sync folder, not even through links.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sync_files/path_confinement.h"

namespace fs = std::filesystem;

namespace {

struct Fixture {
  fs::path base;
  fs::path root;
  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "nuvok-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    base = fs::canonical(tmpl);
    root = base / "sync";
    fs::create_directories(root / "a/b");
    fs::create_directories(base / "outside/deep");
    fs::create_directory_symlink(base / "outside", root / "out");
    fs::create_directory_symlink("../..", root / "a/up");
    fs::create_directory_symlink(root / "a", root / "in");
    fs::create_symlink(base / "outside/none", root / "dangling");
    fs::create_symlink("b", root / "a/rel");
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

[[noreturn]] void escaped(const std::string& rel, const fs::path& got) {
  std::fprintf(stderr, "escaped: %s -> %s\n", rel.c_str(), got.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& f = fixture();
  const std::string rel(reinterpret_cast<const char*>(data), size);
  auto r = nuvok::resolve_in_root(f.root.string(), rel);
  if (!r.ok()) return 0;
  if (!nuvok::path_starts_with(r->path, f.root)) escaped(rel, r->path);
  if (r->below_root.empty()) {
    if (r->path != fs::canonical(f.root)) escaped(rel, r->path);
    return 0;
  }
  // Whatever part exists resolves inside too (the final name itself is not followed).
  fs::path existing = r->path.parent_path();
  std::error_code ec;
  while (!fs::exists(existing, ec) && existing.has_parent_path() && existing != existing.parent_path()) {
    existing = existing.parent_path();
  }
  fs::path real = fs::canonical(existing, ec);
  if (!ec && !nuvok::path_starts_with(real, f.root)) escaped(rel, real);
  for (const auto& name : r->below_root) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) escaped(rel, name);
  }
  return 0;
}
