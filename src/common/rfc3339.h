// RFC 3339 texts in UTC for file times: fraction digits 0, 3, 6 or 9 as the
// time needs them, offset written as "+00:00".
#pragma once

#include <cstdint>
#include <string>

namespace nuvok {

// seconds since the Unix epoch (may be negative) and nanoseconds 0..999999999.
std::string format_rfc3339_utc(int64_t seconds, uint32_t nanos);

// Whole milliseconds since the epoch, rounded down; 0 for times before 1970.
uint64_t unix_millis_floor(int64_t seconds, uint32_t nanos);

}  // namespace nuvok
