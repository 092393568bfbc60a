#include "sync_files/own_data.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>

#include "sync_files/path_confinement.h"

namespace nuvok {
namespace fs = std::filesystem;

namespace {

using Folders = std::vector<fs::path>;

std::atomic<std::shared_ptr<const Folders>>& current() {
  static std::atomic<std::shared_ptr<const Folders>> folders{std::make_shared<const Folders>()};
  return folders;
}

fs::path canonical_as_far_as_it_exists(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : c;
}

}  // namespace

void set_own_data_folders(const std::vector<fs::path>& folders) {
  auto kept = std::make_shared<Folders>();
  for (const fs::path& f : folders) {
    if (!f.empty() && f.is_absolute()) kept->push_back(canonical_as_far_as_it_exists(f));
  }
  current().store(std::move(kept));
}

bool is_own_data(const fs::path& path) {
  const auto folders = current().load();
  for (const fs::path& own : *folders) {
    if (path_starts_with(path, own)) return true;
  }
  return false;
}

std::vector<std::string> own_data_below(const std::string& folder) {
  const auto folders = current().load();
  std::vector<std::string> out;
  if (folders->empty() || folder.empty()) return out;
  const fs::path root = canonical_as_far_as_it_exists(folder);
  for (const fs::path& own : *folders) {
    if (path_starts_with(root, own)) return {""};
    if (path_starts_with(own, root)) out.push_back(own.lexically_relative(root).generic_string());
  }
  return out;
}

bool is_below_any(const std::string& rel, const std::vector<std::string>& own) {
  for (const std::string& o : own) {
    if (o.empty()) return true;
    if (rel.size() >= o.size() && rel.compare(0, o.size(), o) == 0 && (rel.size() == o.size() || rel[o.size()] == '/'))
      return true;
  }
  return false;
}

bool is_all_own(const std::vector<std::string>& below) {
  return std::find(below.begin(), below.end(), "") != below.end();
}

}  // namespace nuvok
