#include "sync_files/reserved_names.h"

#include "sync_files/texts.h"

namespace nuvok {

bool is_internal_name(std::string_view name) {
  using namespace sync_texts;
  return name == kTrustMarker || name == kIndexFile || name.starts_with(kIndexFilePrefix) || name == kTrashFolder ||
         name.ends_with(kPartSuffix);
}

std::string strip_verbatim_prefix(const std::filesystem::path& path) {
  std::string s = path.string();
  if (s.starts_with("\\\\?\\")) s.erase(0, 4);
  return s;
}

}  // namespace nuvok
