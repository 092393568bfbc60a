// Reading command arguments by key from a call's JSON payload, with the exact
// refusal texts the page relies on.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nuvok {

using json = nlohmann::json;

// The payload of one call: a JSON value, or raw bytes (which no command accepts).
struct Payload {
  json value = json::object();
  bool is_bytes = false;

  static Payload from_json(json v) { return Payload{std::move(v), false}; }
  static Payload bytes() { return Payload{json(), true}; }
};

// Thrown when an argument cannot be read; the text is the call's rejection.
class ArgError : public std::runtime_error {
 public:
  explicit ArgError(const std::string& text) : std::runtime_error(text) {}
};

// "invalid args `KEY` for command `CMD`: REASON"
std::string arg_error_text(std::string_view key, std::string_view command, std::string_view reason);

// How the JSON reader names a value it did not expect: "null", "boolean `true`",
// "integer `-1`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_unexpected(const json& value);
// "invalid type: FOUND, expected EXPECTED"
std::string invalid_type(const json& found, std::string_view expected);
// "invalid value: integer `N`, expected EXPECTED"
std::string invalid_integer_value(const json& found, std::string_view expected);

// Typed readers of a JSON value; each throws std::runtime_error with the reader's
// own mismatch text (no key, no command).
bool read_bool(const json& v);
std::string read_string(const json& v);
uint32_t read_u32(const json& v);
uint64_t read_u64(const json& v);
int64_t read_i64(const json& v);
double read_f64(const json& v);
std::vector<std::string> read_string_list(const json& v);

class ArgReader {
 public:
  ArgReader(std::string command, const Payload& payload) : command_(std::move(command)), payload_(payload) {}

  std::string text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  uint32_t u32(std::string_view key) const;
  uint64_t u64(std::string_view key) const;
  std::vector<std::string> text_list(std::string_view key) const;
  std::optional<bool> opt_boolean(std::string_view key) const;
  std::optional<double> opt_number(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;

  // The raw value of a required key, for readers of records; throws the
  // missing-key or bytes-payload error itself.
  const json& required(std::string_view key) const;
  // Applies a reader to a required key, turning its failure into the argument error.
  template <class F>
  auto read_with(std::string_view key, F&& reader) const -> decltype(reader(std::declval<const json&>())) {
    const json& v = required(key);
    try {
      return reader(v);
    } catch (const ArgError&) {
      throw;
    } catch (const std::exception& e) {
      fail(key, e.what());
    }
  }

  [[noreturn]] void fail(std::string_view key, std::string_view reason) const;
  const std::string& command() const { return command_; }

 private:
  const json* lookup(std::string_view key) const;  // null when absent
  template <class T, class F>
  T read_required(std::string_view key, F reader) const;
  template <class T, class F>
  std::optional<T> read_optional(std::string_view key, F reader) const;

  std::string command_;
  const Payload& payload_;
};

}  // namespace nuvok
