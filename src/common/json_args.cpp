#include "common/json_args.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace nuvok {
namespace {

// Escapes a text the way the JSON reader quotes it in its messages.
std::string debug_quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// Shortest round-trip decimal without exponent, always with a decimal point.
std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  std::string s(buf, ec == std::errc() ? end : buf);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::string arg_error_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string t = "invalid args `";
  t += key;
  t += "` for command `";
  t += command;
  t += "`: ";
  t += reason;
  return t;
}

std::string describe_unexpected(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
    case json::value_t::string: return "string " + debug_quote(v.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    default: return "unit value";
  }
}

std::string invalid_type(const json& found, std::string_view expected) {
  return "invalid type: " + describe_unexpected(found) + ", expected " + std::string(expected);
}

std::string invalid_integer_value(const json& found, std::string_view expected) {
  return "invalid value: " + describe_unexpected(found) + ", expected " + std::string(expected);
}

bool read_bool(const json& v) {
  if (!v.is_boolean()) throw std::runtime_error(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

std::string read_string(const json& v) {
  if (!v.is_string()) throw std::runtime_error(invalid_type(v, "a string"));
  return v.get<std::string>();
}

namespace {
template <class T>
T read_unsigned(const json& v, std::string_view name) {
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n > std::numeric_limits<T>::max()) throw std::runtime_error(invalid_integer_value(v, name));
    return static_cast<T>(n);
  }
  if (v.is_number_integer()) {  // a signed integer: fine when not negative
    int64_t n = v.get<int64_t>();
    if (n < 0 || static_cast<uint64_t>(n) > std::numeric_limits<T>::max())
      throw std::runtime_error(invalid_integer_value(v, name));
    return static_cast<T>(n);
  }
  throw std::runtime_error(invalid_type(v, name));
}
}  // namespace

uint32_t read_u32(const json& v) { return read_unsigned<uint32_t>(v, "u32"); }
uint64_t read_u64(const json& v) { return read_unsigned<uint64_t>(v, "u64"); }

int64_t read_i64(const json& v) {
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      throw std::runtime_error(invalid_integer_value(v, "i64"));
    return static_cast<int64_t>(n);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  throw std::runtime_error(invalid_type(v, "i64"));
}

double read_f64(const json& v) {
  if (v.is_number()) return v.get<double>();
  throw std::runtime_error(invalid_type(v, "f64"));
}

std::vector<std::string> read_string_list(const json& v) {
  if (!v.is_array()) throw std::runtime_error(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(read_string(item));
  return out;
}

const json* ArgReader::lookup(std::string_view key) const {
  if (payload_.is_bytes || !payload_.value.is_object()) return nullptr;
  auto it = payload_.value.find(std::string(key));
  return it == payload_.value.end() ? nullptr : &*it;
}

void ArgReader::fail(std::string_view key, std::string_view reason) const {
  throw ArgError(arg_error_text(key, command_, reason));
}

const json& ArgReader::required(std::string_view key) const {
  if (payload_.is_bytes) {
    fail(key, "command " + command_ + " expected a value for key " + std::string(key) +
                  " but the IPC call used a bytes payload");
  }
  const json* v = lookup(key);
  if (!v) fail(key, "command " + command_ + " missing required key " + std::string(key));
  return *v;
}

template <class T, class F>
T ArgReader::read_required(std::string_view key, F reader) const {
  return read_with(key, reader);
}

template <class T, class F>
std::optional<T> ArgReader::read_optional(std::string_view key, F reader) const {
  if (payload_.is_bytes) required(key);  // throws the bytes-payload error
  const json* v = lookup(key);
  if (!v || v->is_null()) return std::nullopt;
  try {
    return reader(*v);
  } catch (const std::exception& e) {
    fail(key, e.what());
  }
}

std::string ArgReader::text(std::string_view key) const { return read_required<std::string>(key, read_string); }
bool ArgReader::boolean(std::string_view key) const { return read_required<bool>(key, read_bool); }
uint32_t ArgReader::u32(std::string_view key) const { return read_required<uint32_t>(key, read_u32); }
uint64_t ArgReader::u64(std::string_view key) const { return read_required<uint64_t>(key, read_u64); }
std::vector<std::string> ArgReader::text_list(std::string_view key) const {
  return read_required<std::vector<std::string>>(key, read_string_list);
}
std::optional<bool> ArgReader::opt_boolean(std::string_view key) const {
  return read_optional<bool>(key, read_bool);
}
std::optional<double> ArgReader::opt_number(std::string_view key) const {
  return read_optional<double>(key, read_f64);
}
std::optional<std::string> ArgReader::opt_text(std::string_view key) const {
  return read_optional<std::string>(key, read_string);
}

}  // namespace nuvok
