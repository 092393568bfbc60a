// System error texts in the form the page shows: "<message> (os error N)".
#pragma once

#include <string>
#include <system_error>

namespace nuvok {

std::string os_error_text(int code);
inline std::string os_error_text(const std::error_code& ec) { return os_error_text(ec.value()); }
// errno of the last failed call.
std::string last_os_error_text();

}  // namespace nuvok
