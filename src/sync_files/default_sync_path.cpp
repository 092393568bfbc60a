#include "sync_files/default_sync_path.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "common/os_error.h"
#include "sync_files/file_copy.h"
#include "sync_files/texts.h"

namespace nuvok {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// One `XDG_DOCUMENTS_DIR="$HOME/Docs"` line: a quoted value that is either
// "$HOME/..." or an absolute path, with backslash escapes.
std::optional<fs::path> parse_documents_line(const std::string& line, const std::string& home) {
  std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line.compare(i, 17, "XDG_DOCUMENTS_DIR") != 0) return std::nullopt;
  i = line.find_first_not_of(" \t", i + 17);
  if (i == std::string::npos || line[i] != '=') return std::nullopt;
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line[i] != '"') return std::nullopt;
  ++i;
  std::string value;
  bool closed = false;
  for (; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      value += line[++i];
    } else if (line[i] == '"') {
      closed = true;
      break;
    } else {
      value += line[i];
    }
  }
  if (!closed) return std::nullopt;
  if (value.starts_with("$HOME")) {
    std::string rest = value.substr(5);
    if (!rest.empty() && rest[0] != '/') return std::nullopt;
    return fs::path(home + rest);
  }
  if (value.starts_with("/")) return fs::path(value);
  return std::nullopt;
}

bool is_dir(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

UserFolders UserFolders::from_environment() {
  UserFolders u;
  u.home = env("HOME");
  if (!u.home) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) u.home = pw->pw_dir;
  }
  u.config_home = env("XDG_CONFIG_HOME");
  return u;
}

std::optional<fs::path> documents_folder(const UserFolders& user) {
  if (!user.home) return std::nullopt;
  fs::path config = user.config_home ? fs::path(*user.config_home) : fs::path(*user.home) / ".config";
  std::ifstream in(config / "user-dirs.dirs");
  std::optional<fs::path> found;
  for (std::string line; std::getline(in, line);) {
    if (auto p = parse_documents_line(line, *user.home)) found = p;
  }
  // A setting that names the home folder itself means "no Documents folder".
  auto same_folder = [](const fs::path& a, const fs::path& b) { return (a / "").lexically_normal() == (b / "").lexically_normal(); };
  if (found && !same_folder(*found, *user.home)) return found;
  if (!found && is_dir(fs::path(*user.home) / "Documents")) return fs::path(*user.home) / "Documents";
  return fs::path(*user.home);
}

Result<nlohmann::json> get_default_sync_path(const std::string& peer_name, const UserFolders& user) {
  auto base = documents_folder(user);
  if (!base) return make_error(sync_texts::kUnknownPath);
  fs::path path = *base / "Nu-Vok" / sanitize_folder_name(peer_name);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return make_error(os_error_text(ec));
  }
  return nlohmann::json(path.string());
}

}  // namespace nuvok
