#include "context_menu/folder_entry_store.h"

#include <cerrno>
#include <system_error>

#include "common/atomic_file.h"
#include "common/os_error.h"
#include "common/private_folder.h"

namespace nuvok {

std::filesystem::path FolderEntryStore::key_folder(const std::string& key_path) const {
  std::filesystem::path out = root_;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = key_path.find('\\', start);
    std::string name = key_path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || name[0] == '=')
      return {};
    out /= name;
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

Status FolderEntryStore::create_key(const std::string& key_path) {
  std::filesystem::path folder = key_folder(key_path);
  if (folder.empty()) return make_error(os_error_text(EINVAL));
  return create_private_folder(folder);
}

Status FolderEntryStore::set_value(const std::string& key_path, const std::string& name, const std::string& data) {
  std::filesystem::path folder = key_folder(key_path);
  if (folder.empty() || name.find('/') != std::string::npos) return make_error(os_error_text(EINVAL));
  // Rebuilt whole by every registration, so a crash costs nothing a flush would save.
  return write_file_atomically(folder / value_file_name(name), data, 0600, Durability::Unflushed);
}

void FolderEntryStore::delete_tree(const std::string& key_path) {
  std::filesystem::path folder = key_folder(key_path);
  if (folder.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace nuvok
