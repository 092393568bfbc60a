#include "screen_input/key_names.h"

#include <string>

namespace nuvok {
namespace {

struct NameRow {
  std::string_view name;
  uint16_t key;
};

constexpr NameRow kCodeTable[] = {
    {"Tab", vk::Tab},          {"Enter", vk::Return},         {"NumpadEnter", vk::Return},
    {"Space", vk::Space},      {"Backspace", vk::Back},       {"Escape", vk::Escape},
    {"Delete", vk::Delete},    {"Insert", vk::Insert},        {"Home", vk::Home},
    {"End", vk::End},          {"PageUp", vk::Prior},         {"PageDown", vk::Next},
    {"ArrowUp", vk::Up},       {"ArrowDown", vk::Down},       {"ArrowLeft", vk::Left},
    {"ArrowRight", vk::Right}, {"ShiftLeft", vk::Shift},      {"ShiftRight", vk::Shift},
    {"ControlLeft", vk::Control}, {"ControlRight", vk::Control}, {"AltLeft", vk::Menu},
    {"AltRight", vk::Menu},    {"MetaLeft", vk::LWin},        {"MetaRight", vk::LWin},
    {"CapsLock", vk::Capital}, {"NumLock", vk::NumLock},      {"ScrollLock", vk::Scroll},
    {"Pause", vk::Pause},      {"PrintScreen", vk::Snapshot}, {"ContextMenu", vk::Apps},
};

constexpr NameRow kNameTable[] = {
    {"tab", vk::Tab},           {"enter", vk::Return},      {"space", vk::Space},
    {"backspace", vk::Back},    {"esc", vk::Escape},        {"escape", vk::Escape},
    {"del", vk::Delete},        {"delete", vk::Delete},     {"insert", vk::Insert},
    {"home", vk::Home},         {"end", vk::End},           {"pageup", vk::Prior},
    {"pagedown", vk::Next},     {"up", vk::Up},             {"arrowup", vk::Up},
    {"down", vk::Down},         {"arrowdown", vk::Down},    {"left", vk::Left},
    {"arrowleft", vk::Left},    {"right", vk::Right},       {"arrowright", vk::Right},
    {"shift", vk::Shift},       {"ctrl", vk::Control},      {"control", vk::Control},
    {"alt", vk::Menu},          {"meta", vk::LWin},         {"win", vk::LWin},
    {"command", vk::LWin},      {"capslock", vk::Capital},  {"numlock", vk::NumLock},
    {"scrolllock", vk::Scroll}, {"pause", vk::Pause},       {"printscreen", vk::Snapshot},
    {"contextmenu", vk::Apps},
};

// "F1" to "F24" (or "f1" to "f24") after the first letter has been checked.
std::optional<uint16_t> function_key(std::string_view digits) {
  if (digits.empty() || digits.size() > 2 || digits.front() == '0') return std::nullopt;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 24) return std::nullopt;
  return static_cast<uint16_t>(vk::F1 + n - 1);
}

// Decodes one UTF-8 scalar; false on malformed input.
bool next_scalar(std::string_view s, std::size_t& i, char32_t& out) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + std::size_t(len) > s.size()) return false;
  char32_t v = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) {
    const unsigned char cc = static_cast<unsigned char>(s[i + std::size_t(k)]);
    if ((cc & 0xC0) != 0x80) return false;
    v = (v << 6) | (cc & 0x3F);
  }
  i += std::size_t(len);
  out = v;
  return true;
}

// The Unicode lower-case form when it is pure ASCII (the only form any table
// entry or single byte can match); nullopt otherwise. Among non-ASCII
// characters only the Kelvin sign lower-cases to ASCII ("k").
std::optional<std::string> ascii_lowercase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t c;
    if (!next_scalar(s, i, c)) return std::nullopt;
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c == 0x212A) {  // KELVIN SIGN
      out += 'k';
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

std::optional<InputKey> key_from_code(std::string_view code) {
  for (const NameRow& row : kCodeTable)
    if (row.name == code) return InputKey::named(row.key);
  if (code.size() >= 2 && code.front() == 'F') {
    if (auto f = function_key(code.substr(1))) return InputKey::named(*f);
  }
  if (code.size() == 4 && code.substr(0, 3) == "Key") {
    char c = code[3];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return InputKey::character_key(static_cast<unsigned char>(c));
  }
  if (code.size() == 6 && code.substr(0, 5) == "Digit") return InputKey::character_key(static_cast<unsigned char>(code[5]));
  if (code.size() == 7 && code.substr(0, 6) == "Numpad") return InputKey::character_key(static_cast<unsigned char>(code[6]));
  return std::nullopt;
}

InputKey key_from_name(std::string_view name) {
  const std::optional<std::string> lowered = ascii_lowercase(name);
  if (!lowered) {
    // Non-ASCII lower-case forms are at least two bytes and match no name.
    return InputKey::character_key(0);
  }
  const std::string& s = *lowered;
  if (s.size() == 1) {
    if (s[0] == ' ') return InputKey::named(vk::Space);
    return InputKey::character_key(static_cast<unsigned char>(s[0]));
  }
  if (s.size() >= 2 && s.front() == 'f') {
    if (auto f = function_key(std::string_view(s).substr(1))) return InputKey::named(*f);
  }
  for (const NameRow& row : kNameTable)
    if (row.name == s) return InputKey::named(row.key);
  return InputKey::character_key(0);
}

}  // namespace nuvok
