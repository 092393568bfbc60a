#include "context_menu/entry_tree.h"

#include <cstdio>

#include "context_menu/texts.h"

namespace nuvok {

const VerbRoot kVerbRoots[3] = {
    {"Software\\Classes\\*\\shell\\NuVok", "%1"},
    {"Software\\Classes\\Directory\\shell\\NuVok", "%1"},
    {"Software\\Classes\\Directory\\Background\\shell\\NuVok", "%V"},
};

namespace {

// Decodes one UTF-8 scalar at `i`; invalid bytes count as one character each.
uint32_t next_scalar(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len <= 1 || i + len > s.size()) {
    ++i;
    return b;
  }
  uint32_t cp = b & (0xFF >> (len + 1));
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

bool is_forbidden_in_key(uint32_t cp) {
  switch (cp) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|': return true;
    default: return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
  }
}

}  // namespace

std::string sanitize_key_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    uint32_t cp = next_scalar(text, i);
    if (is_forbidden_in_key(cp)) {
      out += '_';
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out.empty() ? "_" : out;
}

std::string position_key_name(std::size_t position, std::string_view id) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%03zu", position);
  return std::string(digits) + "_" + sanitize_key_name(id);
}

std::string send_command_line(std::string_view exe, int64_t folder_id, std::string_view placeholder) {
  std::string line = "\"";
  line += exe;
  line += "\" --send ";
  line += std::to_string(folder_id);
  line += " \"";
  line += placeholder;
  line += '"';
  return line;
}

std::vector<SendGroup> build_send_groups(const std::vector<MenuDevice>& devices) {
  std::vector<SendGroup> groups;
  for (std::size_t d = 0; d < devices.size(); ++d) {
    const MenuDevice& device = devices[d];
    if (device.folders.empty()) continue;
    SendGroup g{position_key_name(d, device.id), device.name, {}};
    for (std::size_t f = 0; f < device.folders.size(); ++f) {
      const MenuFolder& folder = device.folders[f];
      g.entries.push_back({position_key_name(f, std::to_string(folder.id)), folder.label, folder.id});
    }
    groups.push_back(std::move(g));
  }
  return groups;
}

namespace {

class TreeWriter {
 public:
  TreeWriter(MenuEntryStore& store, const std::string& icon) : store_(store), icon_(icon) {}

  Status key(const std::string& path) {
    if (Status s = store_.create_key(path); !s) return make_error(std::string(texts::kCreatePrefix) + path + ": " + s.error());
    return {};
  }
  Status value(const std::string& path, const std::string& name, const std::string& data) {
    return store_.set_value(path, name, data);
  }
  // A captioned key: "MUIVerb" then "Icon".
  Status captioned(const std::string& path, const std::string& caption) {
    if (Status s = key(path); !s) return s;
    if (Status s = value(path, "MUIVerb", caption); !s) return s;
    return value(path, "Icon", icon_);
  }
  Status command(const std::string& path, const std::string& line) {
    std::string cmd = path + "\\command";
    if (Status s = key(cmd); !s) return s;
    return value(cmd, "", line);
  }

 private:
  MenuEntryStore& store_;
  const std::string& icon_;
};

Status write_root(TreeWriter& w, const VerbRoot& root, const std::vector<SendGroup>& groups, const std::string& exe) {
  const std::string r(root.key_path);
  if (Status s = w.captioned(r, std::string(texts::kMenuTitle)); !s) return s;
  if (Status s = w.value(r, "SubCommands", ""); !s) return s;
  for (const SendGroup& g : groups) {
    const std::string d = r + "\\shell\\" + g.key_name;
    if (Status s = w.captioned(d, g.label); !s) return s;
    if (g.entries.size() == 1) {
      if (Status s = w.command(d, send_command_line(exe, g.entries[0].folder_id, root.placeholder)); !s) return s;
      continue;
    }
    if (Status s = w.value(d, "SubCommands", ""); !s) return s;
    for (const SendEntry& e : g.entries) {
      const std::string f = d + "\\shell\\" + e.key_name;
      if (Status s = w.captioned(f, e.label); !s) return s;
      if (Status s = w.command(f, send_command_line(exe, e.folder_id, root.placeholder)); !s) return s;
    }
  }
  return {};
}

}  // namespace

void unregister_context_menu_entries(MenuEntryStore& store) {
  for (const VerbRoot& root : kVerbRoots) store.delete_tree(std::string(root.key_path));
}

Status register_context_menu_entries(const std::string& exe, const std::vector<MenuDevice>& devices,
                                     MenuEntryStore& store,
                                     const std::function<bool(const std::string&)>& exists) {
  unregister_context_menu_entries(store);
  std::vector<SendGroup> groups = build_send_groups(devices);
  if (groups.empty()) return {};
  if (!exists(exe)) return make_error(std::string(texts::kExecutableNotFound) + exe);
  const std::string icon = exe + ",0";
  TreeWriter w(store, icon);
  for (const VerbRoot& root : kVerbRoots) {
    if (Status s = write_root(w, root, groups, exe); !s) return s;
  }
  return {};
}

}  // namespace nuvok
