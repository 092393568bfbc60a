// Writing values of freedesktop Desktop Entry files safely.
#pragma once

#include <string>
#include <string_view>

namespace nuvok {

// A string value: backslash, line breaks and tabs escaped, a leading space
// kept as "\s", other control characters dropped.
std::string desktop_entry_string(std::string_view text);

// One Exec argument, always in double quotes: `"`, "`", "$" and "\" escaped
// inside the quotes, "%" doubled. The result is already escaped as a string
// value, ready to stand in an Exec line.
std::string desktop_entry_exec_argument(std::string_view arg);

// One argument for a POSIX shell script, in single quotes.
std::string shell_single_quote(std::string_view arg);

}  // namespace nuvok
