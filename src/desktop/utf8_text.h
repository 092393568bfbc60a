// UTF-8 checks and Unicode-aware trimming for texts that cross the bridge.
#pragma once

#include <string>
#include <string_view>

namespace nuvok {

bool is_valid_utf8(std::string_view bytes);
// Removes characters with the White_Space property from both ends.
std::string trim_unicode_whitespace(std::string_view text);

}  // namespace nuvok
