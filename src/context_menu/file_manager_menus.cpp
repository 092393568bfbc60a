#include "context_menu/file_manager_menus.h"

#include <cstdlib>
#include <set>
#include <system_error>

#include "common/atomic_file.h"
#include "common/private_folder.h"
#include "context_menu/desktop_entry_text.h"
#include "context_menu/texts.h"

namespace nuvok {
namespace {

// Our entries among other programs' in the shared folders.
constexpr std::string_view kEntryPrefix = "app.nuvok.desktop.send-";

// Writes every `special` twice, the way a format escapes its marker character.
std::string doubled(std::string_view text, char special) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == special) out += special;
  }
  return out;
}

// Nemo replaces %-tokens in captions; "%%" is a literal percent sign.
std::string nemo_caption(std::string_view text) { return desktop_entry_string(doubled(text, '%')); }

// Dolphin reads "&" as a keyboard accelerator marker.
std::string dolphin_caption(std::string_view text) { return desktop_entry_string(doubled(text, '&')); }

void remove_prefixed(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(kEntryPrefix)) {
      std::error_code ignored;
      std::filesystem::remove(it->path(), ignored);
    }
  }
}


Status created(const std::filesystem::path& path, Status s) {
  if (s) return s;
  return make_error(std::string(texts::kCreatePrefix) + path.string() + ": " + s.error());
}

// Entries are rebuilt whole by every registration, so they are not flushed.
Status put_entry(const std::filesystem::path& path, const std::string& text, unsigned mode) {
  return created(path, write_file_atomically(path, text, mode, Durability::Unflushed));
}

// Picks a name not used yet in one folder: "Name", "Name (2)", ...
std::string distinct(std::set<std::string>& used, const std::string& name) {
  std::string candidate = name;
  for (int n = 2; !used.insert(candidate).second; ++n) candidate = name + " (" + std::to_string(n) + ")";
  return candidate;
}

}  // namespace

std::filesystem::path xdg_data_home() {
  const char* v = std::getenv("XDG_DATA_HOME");
  if (v && v[0] == '/') return v;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/tmp") / ".local/share";
}

std::filesystem::path FileManagerMenus::nautilus_folder() const {
  return data_home_ / "nautilus" / "scripts" / std::string(texts::kMenuTitle);
}

std::filesystem::path FileManagerMenus::dolphin_folder() const { return data_home_ / "kio" / "servicemenus"; }

std::filesystem::path FileManagerMenus::nemo_folder() const { return data_home_ / "nemo" / "actions"; }

std::string FileManagerMenus::file_name_for(std::string_view caption) {
  std::string out;
  for (char c : caption) {
    auto b = static_cast<unsigned char>(c);
    out += (c == '/' || b < 0x20 || b == 0x7F) ? '_' : c;
  }
  if (out.size() > 200) {
    std::size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    out.resize(cut);
  }
  if (out.empty() || out == "." || out == "..") return "_";
  if (out[0] == '.') out[0] = '_';
  return out;
}

std::string FileManagerMenus::nautilus_script(const std::string& exe, int64_t folder_id) {
  return "#!/bin/sh\n"
         "# Sends the selected items to a synced folder; with nothing selected, the open folder.\n"
         "[ \"$#\" -gt 0 ] || set -- \"$PWD\"\n"
         "exec " + shell_single_quote(exe) + " --send " + std::to_string(folder_id) + " \"$@\"\n";
}

std::string FileManagerMenus::dolphin_service_menu(const std::string& exe, const SendGroup& group) {
  std::string actions;
  for (std::size_t i = 0; i < group.entries.size(); ++i) actions += "send" + std::to_string(i) + ";";
  std::string out = "[Desktop Entry]\n"
                    "Type=Service\n"
                    "MimeType=all/all;\n"
                    "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                    "Actions=" + actions + "\n";
  const bool submenu = group.entries.size() > 1;
  if (submenu) out += "X-KDE-Submenu=" + dolphin_caption(group.label) + "\n";
  for (std::size_t i = 0; i < group.entries.size(); ++i) {
    const SendEntry& e = group.entries[i];
    out += "\n[Desktop Action send" + std::to_string(i) + "]\n";
    out += "Name=" + dolphin_caption(submenu ? e.label : group.label) + "\n";
    out += "Exec=" + desktop_entry_exec_argument(exe) + " --send " + std::to_string(e.folder_id) + " %F\n";
  }
  return out;
}

std::string FileManagerMenus::nemo_action(const std::string& exe, const SendGroup& group, const SendEntry& entry,
                                          bool background) {
  std::string caption = std::string(texts::kMenuTitle) + " \xE2\x96\xB8 " + group.label;
  if (group.entries.size() > 1) caption += " \xE2\x96\xB8 " + entry.label;
  // Nemo splits Exec like a shell and quotes what it inserts for the tokens.
  const std::string exec = doubled(shell_single_quote(exe), '%');
  return "[Nemo Action]\n"
         "Name=" + nemo_caption(caption) + "\n"
         "Exec=" + desktop_entry_string(exec) + " --send " + std::to_string(entry.folder_id) +
         (background ? " %P" : " %F") + "\n"
         "Selection=" + (background ? "none" : "notnone") + "\n"
         "Extensions=any;\n"
         "Quote=double\n";
}

void FileManagerMenus::remove() {
  std::error_code ec;
  std::filesystem::remove_all(nautilus_folder(), ec);
  remove_prefixed(dolphin_folder());
  remove_prefixed(nemo_folder());
}

namespace {

// The position part of a key name ("001" of "001_b2") keeps file names stable and free of peer text.
std::string position_of(const std::string& key_name) { return key_name.substr(0, key_name.find('_')); }

}  // namespace

Status FileManagerMenus::render(const std::string& exe, const std::vector<SendGroup>& groups) {
  remove();
  if (groups.empty()) return {};
  if (Status s = render_nautilus(exe, groups); !s) return s;
  if (Status s = render_nemo(exe, groups); !s) return s;
  return render_dolphin(exe, groups);
}

Status FileManagerMenus::render_nautilus(const std::string& exe, const std::vector<SendGroup>& groups) const {
  const std::filesystem::path scripts = nautilus_folder();
  if (Status s = created(scripts, create_private_folder(scripts)); !s) return s;
  std::set<std::string> top_names;
  for (const SendGroup& g : groups) {
    const std::string name = distinct(top_names, file_name_for(g.label));
    if (g.entries.size() == 1) {
      if (Status s = put_entry(scripts / name, nautilus_script(exe, g.entries[0].folder_id), 0700); !s) return s;
      continue;
    }
    const auto folder = scripts / name;
    if (Status s = created(folder, create_private_folder(folder)); !s) return s;
    std::set<std::string> names;
    for (const SendEntry& e : g.entries) {
      const auto path = folder / distinct(names, file_name_for(e.label));
      if (Status s = put_entry(path, nautilus_script(exe, e.folder_id), 0700); !s) return s;
    }
  }
  return {};
}

Status FileManagerMenus::render_nemo(const std::string& exe, const std::vector<SendGroup>& groups) const {
  const std::filesystem::path actions = nemo_folder();
  if (Status s = created(actions, create_private_folder(actions, 0755)); !s) return s;
  for (const SendGroup& g : groups) {
    for (const SendEntry& e : g.entries) {
      const std::string stem = std::string(kEntryPrefix) + position_of(g.key_name) + "-" + position_of(e.key_name);
      for (bool background : {false, true}) {
        const auto path = actions / (stem + (background ? "-background" : "") + ".nemo_action");
        if (Status s = put_entry(path, nemo_action(exe, g, e, background), 0644); !s) return s;
      }
    }
  }
  return {};
}

Status FileManagerMenus::render_dolphin(const std::string& exe, const std::vector<SendGroup>& groups) const {
  const std::filesystem::path services = dolphin_folder();
  if (Status s = created(services, create_private_folder(services, 0755)); !s) return s;
  for (const SendGroup& g : groups) {
    // Service menus must be executable to be trusted.
    const auto path = services / (std::string(kEntryPrefix) + position_of(g.key_name) + ".desktop");
    if (Status s = put_entry(path, dolphin_service_menu(exe, g), 0700); !s) return s;
  }
  return {};
}

}  // namespace nuvok
