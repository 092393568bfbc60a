// The send-to targets: their records, how the page's list is read, and the
// "menu-targets.json" file that links the file-manager entries to the copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_args.h"
#include "common/result.h"

namespace nuvok {

struct MenuFolder {
  int64_t id = 0;
  std::string label;
  std::string local_path;
  bool operator==(const MenuFolder&) const = default;
};

struct MenuDevice {
  std::string id;
  std::string name;
  std::vector<MenuFolder> folders;
  bool operator==(const MenuDevice&) const = default;
};

// Readers of an already parsed value; each throws std::runtime_error with the
// reader's text (no key, no command).
std::vector<MenuDevice> read_devices_argument(const json& value);
MenuDevice read_menu_device_value(const json& object);
MenuDevice read_menu_device_value_seq(const json& array);
std::vector<MenuFolder> read_menu_folders_value(const json& value);
MenuFolder read_menu_folder_value(const json& object);
MenuFolder read_menu_folder_value_seq(const json& array);

// The file's pretty text (two-space indentation, fixed key order, no final line feed).
std::string write_menu_device_list_json(const std::vector<MenuDevice>& devices);

// Strict reading of the file's bytes: one array of records and nothing else.
Result<std::vector<MenuDevice>> read_menu_targets_json(std::string_view bytes);

// "menu-targets.json" in the data folder, which is created (0700) when missing.
Result<std::filesystem::path> menu_targets_path(const std::filesystem::path& data_dir);

}  // namespace nuvok
