#include "common/private_folder.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/os_error.h"

namespace nuvok {

Status create_private_folder(const std::filesystem::path& folder, unsigned mode) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return make_error(last_os_error_text());
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return make_error(last_os_error_text());
  if (!S_ISDIR(st.st_mode)) return make_error(os_error_text(ENOTDIR));
  return {};
}

}  // namespace nuvok
