#include "desktop/device_key.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/atomic_file.h"
#include "common/private_folder.h"
#include "desktop/texts.h"
#include "desktop/utf8_text.h"

namespace nuvok {
namespace {

Result<std::filesystem::path> key_file(const std::filesystem::path& data_dir) {
  if (data_dir.empty()) return make_error(std::string(desktop_texts::kUnknownPath));
  if (Status s = create_private_folder(data_dir); !s) return make_error(s.error());
  // A folder made before by something else may be open to others.
  struct stat st {};
  if (::stat(data_dir.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
    (void)::chmod(data_dir.c_str(), st.st_mode & 0700);
  return data_dir / "device.key";
}

// A file that cannot be read, is not UTF-8 or holds only white space keeps no key.
std::string kept_key(const std::filesystem::path& file) {
  auto bytes = read_whole_file(file);
  if (!bytes || !is_valid_utf8(*bytes)) return {};
  return trim_unicode_whitespace(*bytes);
}

Result<std::string> store(const std::filesystem::path& file, const std::string& seed_hex) {
  std::string key = trim_unicode_whitespace(seed_hex);
  if (key.empty()) return make_error(std::string(desktop_texts::kEmptySeed));
  if (Status s = write_file_atomically(file, key, 0600); !s) return make_error(s.error());
  return key;
}

}  // namespace

Result<std::string> get_or_create_device_key(const std::filesystem::path& data_dir, const std::string& seed_hex) {
  auto file = key_file(data_dir);
  if (!file) return make_error(file.error());
  if (std::string key = kept_key(*file); !key.empty()) return key;
  return store(*file, seed_hex);
}

Result<std::string> overwrite_device_key(const std::filesystem::path& data_dir, const std::string& seed_hex) {
  auto file = key_file(data_dir);
  if (!file) return make_error(file.error());
  return store(*file, seed_hex);
}

}  // namespace nuvok
