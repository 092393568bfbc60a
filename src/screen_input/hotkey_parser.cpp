#include "screen_input/hotkey_parser.h"

#include <X11/keysym.h>

#include <string>
#include <vector>

namespace nuvok {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct KeyName {
  std::string_view name;  // lower case
  uint32_t keysym;
};

constexpr KeyName kKeyNames[] = {
    {"space", XK_space},        {"enter", XK_Return},        {"return", XK_Return},
    {"tab", XK_Tab},            {"escape", XK_Escape},       {"esc", XK_Escape},
    {"backspace", XK_BackSpace}, {"delete", XK_Delete},      {"del", XK_Delete},
    {"insert", XK_Insert},      {"home", XK_Home},           {"end", XK_End},
    {"pageup", XK_Prior},       {"pagedown", XK_Next},       {"arrowup", XK_Up},
    {"up", XK_Up},              {"arrowdown", XK_Down},      {"down", XK_Down},
    {"arrowleft", XK_Left},     {"left", XK_Left},           {"arrowright", XK_Right},
    {"right", XK_Right},        {"printscreen", XK_Print},   {"print", XK_Print},
    {"pause", XK_Pause},        {"scrolllock", XK_Scroll_Lock}, {"contextmenu", XK_Menu},
    {"plus", XK_plus},          {"minus", XK_minus},         {"equal", XK_equal},
    {"comma", XK_comma},        {"period", XK_period},       {"slash", XK_slash},
    {"backslash", XK_backslash}, {"semicolon", XK_semicolon}, {"quote", XK_apostrophe},
    {"backquote", XK_grave},    {"bracketleft", XK_bracketleft}, {"bracketright", XK_bracketright},
};

bool modifier_bit(const std::string& name, uint32_t& bit) {
  if (name == "ctrl" || name == "control" || name == "cmdorctrl" || name == "commandorcontrol") {
    bit = kModCtrl;
  } else if (name == "shift") {
    bit = kModShift;
  } else if (name == "alt" || name == "option") {
    bit = kModAlt;
  } else if (name == "super" || name == "meta" || name == "win" || name == "cmd" || name == "command") {
    bit = kModSuper;
  } else {
    return false;
  }
  return true;
}

bool key_keysym(std::string_view part, uint32_t& keysym) {
  if (part.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(part[0]);
    if (c < 0x21 || c > 0x7e) return false;
    keysym = (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;  // letters by their unshifted keysym
    return true;
  }
  const std::string name = lower(part);
  if (name.size() >= 2 && name[0] == 'f' && name[1] != '0') {
    int n = 0;
    bool digits = name.size() <= 3;
    for (std::size_t i = 1; i < name.size() && digits; ++i) {
      if (name[i] < '0' || name[i] > '9') digits = false;
      else n = n * 10 + (name[i] - '0');
    }
    if (digits && n >= 1 && n <= 24) {
      keysym = XK_F1 + uint32_t(n - 1);
      return true;
    }
  }
  if (name.size() == 4 && name.substr(0, 3) == "key" && name[3] >= 'a' && name[3] <= 'z') {
    keysym = static_cast<unsigned char>(name[3]);
    return true;
  }
  if (name.size() == 6 && name.substr(0, 5) == "digit" && name[5] >= '0' && name[5] <= '9') {
    keysym = static_cast<unsigned char>(name[5]);
    return true;
  }
  for (const KeyName& k : kKeyNames) {
    if (k.name == name) {
      keysym = k.keysym;
      return true;
    }
  }
  return false;
}

}  // namespace

Result<ParsedHotkey> parse_hotkey(std::string_view text) {
  const std::string quoted = "\"" + std::string(text) + "\"";
  std::vector<std::string_view> parts;
  std::string_view rest = text;
  // A trailing "+" after a separator is the plus key itself ("Ctrl++").
  bool plus_key = false;
  if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "++") {
    plus_key = true;
    rest.remove_suffix(2);
  }
  if (!rest.empty() || !plus_key) {
    for (;;) {
      const std::size_t p = rest.find('+');
      parts.push_back(rest.substr(0, p));
      if (p == std::string_view::npos) break;
      rest.remove_prefix(p + 1);
    }
  }
  if (plus_key) parts.push_back("+");
  ParsedHotkey out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.empty()) return make_error("Couldn't parse shortcut " + quoted + ": empty part between \"+\" signs");
    const bool last = i + 1 == parts.size();
    uint32_t bit = 0;
    if (!last) {
      if (!modifier_bit(lower(part), bit))
        return make_error("Couldn't parse shortcut " + quoted + ": unknown modifier \"" + std::string(part) + "\"");
      out.modifiers |= bit;
      continue;
    }
    if (modifier_bit(lower(part), bit))
      return make_error("Couldn't parse shortcut " + quoted + ": it has no key besides its modifiers");
    if (!key_keysym(part, out.keysym))
      return make_error("Couldn't parse shortcut " + quoted + ": unknown key \"" + std::string(part) + "\"");
  }
  return out;
}

}  // namespace nuvok
