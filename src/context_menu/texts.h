// Fixed texts of the send-to menu.
#pragma once

#include <string_view>

namespace nuvok::texts {

inline constexpr std::string_view kMenuTitle = "Nu-Vok";
inline constexpr std::string_view kExecutableNotFound = "Executable not found: ";
inline constexpr std::string_view kCreatePrefix = "create ";

}  // namespace nuvok::texts
