#include "desktop/send_handling.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <system_error>

#include "common/atomic_file.h"
#include "common/os_error.h"
#include "context_menu/menu_targets.h"
#include "desktop/texts.h"
#include "sync_files/file_copy.h"
#include "sync_files/texts.h"

namespace nuvok {
namespace t = desktop_texts;

void write_stderr_line(const std::string& line) {
  std::string whole = line + "\n";
  std::fwrite(whole.data(), 1, whole.size(), stderr);
  std::fflush(stderr);
}

std::string final_name_component(const std::string& path) {
  std::string last;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  return last == ".." ? "" : last;
}

namespace {

// A file that is missing, unreadable or not a whole valid list holds no targets.
std::vector<MenuDevice> read_targets(const std::filesystem::path& data_dir) {
  auto path = menu_targets_path(data_dir);
  if (!path) return {};
  auto bytes = read_whole_file(*path);
  if (!bytes) return {};
  auto devices = read_menu_targets_json(*bytes);
  if (!devices) return {};
  return std::move(devices.value());
}

const MenuFolder* find_folder(const std::vector<MenuDevice>& devices, int64_t id) {
  for (const auto& d : devices)
    for (const auto& f : d.folders)
      if (f.id == id) return &f;
  return nullptr;
}

bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

Result<std::filesystem::path> real_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return make_error(last_os_error_text());
  std::filesystem::path out(resolved);
  ::free(resolved);
  return out;
}

// Copies one source into the target; the error is the text for its line.
Status copy_into(const std::string& source, bool is_folder, const std::string& name,
                 const std::filesystem::path& target) {
  if (is_folder) {
    // A folder that holds the target would copy its own copy forever.
    auto real_source = real_path(source);
    if (!real_source) return make_error(real_source.error());
    if (is_within(target, *real_source)) return make_error(std::string(t::kTargetInsideSource));
  }
  auto dest = unique_destination(target, name, is_folder ? ReserveAs::Folder : ReserveAs::File);
  if (!dest) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return make_error(os_error_text(ENOTDIR));
    return make_error(std::string(t::kNoFreeName));
  }
  if (is_folder) return copy_folder_recursive(source, *dest);
  Status s = copy_file_to(source, *dest);
  if (!s) {
    std::error_code ec;
    std::filesystem::remove(*dest, ec);  // the empty reservation
  }
  return s;
}

}  // namespace

SendOutcome handle_send_request(const std::filesystem::path& data_dir, EventSink& events, int64_t folder_id,
                                const std::vector<std::string>& source_paths, const DiagnosticLine& line) {
  const std::string prefix(t::kSendPrefix);
  SendOutcome out;
  auto finish = [&] {
    events.emit_event(t::kDropEvent, json{{"folderId", folder_id}, {"count", out.count}, {"failed", out.failed}});
    return out;
  };
  auto stop = [&](const std::string& text) {
    line(prefix + text);
    out.failed = source_paths.size();
    return finish();
  };

  std::vector<MenuDevice> devices = read_targets(data_dir);
  const MenuFolder* folder = find_folder(devices, folder_id);
  if (!folder) return stop(std::string(t::kUnknownFolder) + std::to_string(folder_id));
  const std::string local_path = folder->local_path;

  struct stat st {};
  // A sync folder away (its drive unplugged) is never made: the copies would
  // land on the disk beneath it and vanish from view once it is back.
  if (::stat(local_path.c_str(), &st) != 0) return stop(sync_texts::kSyncFolderMissing + local_path);
  auto target = real_path(local_path);
  if (!target) return stop(std::string(t::kCanonicalizeFailed) + target.error());

  for (const std::string& source : source_paths) {
    if (::stat(source.c_str(), &st) != 0) {
      line(prefix + std::string(t::kSourceMissing) + source);
      ++out.failed;
      continue;
    }
    const std::string name = final_name_component(source);
    if (name.empty()) {
      ++out.failed;
      continue;
    }
    Status s = copy_into(source, S_ISDIR(st.st_mode), name, *target);
    if (s) {
      ++out.count;
    } else {
      line(prefix + std::string(t::kCopyOf) + source + std::string(t::kFailed) + s.error());
      ++out.failed;
    }
  }
  return finish();
}

void handle_send_request(AppHandle& app, int64_t folder_id, std::vector<std::string> source_paths) {
  handle_send_request(app.paths().data_dir, app.events(), folder_id, source_paths, write_stderr_line);
}

void send_task(AppHandle& app, int64_t folder_id, std::vector<std::string> source_paths) {
  app.tasks().spawn([&app, folder_id, sources = std::move(source_paths)]() mutable {
    handle_send_request(app, folder_id, std::move(sources));
  });
}

}  // namespace nuvok
