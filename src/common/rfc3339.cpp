#include "common/rfc3339.h"

#include <cstdio>
#include <cstring>

namespace nuvok {
namespace {

// Proleptic Gregorian date of a day count since 1970-01-01.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

}  // namespace

std::string format_rfc3339_utc(int64_t seconds, uint32_t nanos) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int64_t year;
  unsigned month, day;
  civil_from_days(days, year, month, day);
  char buf[64];
  int len;
  if (year >= 0 && year <= 9999) {
    // Digit by digit: listings format a time per file.
    const auto put = [&](int at, unsigned value, int digits) {
      for (int i = digits - 1; i >= 0; --i, value /= 10) buf[at + i] = static_cast<char>('0' + value % 10);
    };
    put(0, static_cast<unsigned>(year), 4);
    buf[4] = '-';
    put(5, month, 2);
    buf[7] = '-';
    put(8, day, 2);
    buf[10] = 'T';
    put(11, static_cast<unsigned>(rest / 3600), 2);
    buf[13] = ':';
    put(14, static_cast<unsigned>(rest / 60 % 60), 2);
    buf[16] = ':';
    put(17, static_cast<unsigned>(rest % 60), 2);
    len = 19;
    if (nanos != 0) {
      buf[len++] = '.';
      if (nanos % 1000000 == 0) {
        put(len, nanos / 1000000, 3);
        len += 3;
      } else if (nanos % 1000 == 0) {
        put(len, nanos / 1000, 6);
        len += 6;
      } else {
        put(len, nanos, 9);
        len += 9;
      }
    }
  } else {
    len = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d", static_cast<long long>(year), month, day,
                        static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
    if (nanos != 0) {
      if (nanos % 1000000 == 0) {
        len += std::snprintf(buf + len, sizeof buf - len, ".%03u", nanos / 1000000);
      } else if (nanos % 1000 == 0) {
        len += std::snprintf(buf + len, sizeof buf - len, ".%06u", nanos / 1000);
      } else {
        len += std::snprintf(buf + len, sizeof buf - len, ".%09u", nanos);
      }
    }
  }
  std::memcpy(buf + len, "+00:00", 6);
  return std::string(buf, static_cast<std::size_t>(len) + 6);
}

uint64_t unix_millis_floor(int64_t seconds, uint32_t nanos) {
  if (seconds < 0) return 0;
  return static_cast<uint64_t>(seconds) * 1000 + nanos / 1000000;
}

}  // namespace nuvok
