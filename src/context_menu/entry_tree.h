// The send-to entry tree: three roots (files, folders, folder backgrounds),
// one key per device with folders and, for devices with several folders, one
// key per folder. Written through a store so the shape is testable without a
// desktop; the same shape is rendered as file-manager entries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "context_menu/menu_targets.h"

namespace nuvok {

struct VerbRoot {
  std::string_view key_path;
  std::string_view placeholder;
};
// Always processed in this order.
extern const VerbRoot kVerbRoots[3];

// A hierarchical key/value store; key paths use "\" between key names.
class MenuEntryStore {
 public:
  virtual ~MenuEntryStore() = default;
  // Creates the key and its missing parents; the error is the system error's text.
  virtual Status create_key(const std::string& key_path) = 0;
  // The empty name is the key's default value.
  virtual Status set_value(const std::string& key_path, const std::string& name, const std::string& data) = 0;
  // Removes the key with everything below it; reports nothing.
  virtual void delete_tree(const std::string& key_path) = 0;
};

// One menu entry that sends to a folder, and the device group it sits in.
struct SendEntry {
  std::string key_name;
  std::string label;
  int64_t folder_id = 0;
};
struct SendGroup {
  std::string key_name;
  std::string label;  // the device's name
  std::vector<SendEntry> entries;  // one entry: shown as the device alone
};

// Devices without folders are skipped; their positions still count.
std::vector<SendGroup> build_send_groups(const std::vector<MenuDevice>& devices);

std::string sanitize_key_name(std::string_view text);
// Position with at least three digits, "_", the sanitized id.
std::string position_key_name(std::size_t position, std::string_view id);
// "\"EXE\" --send ID \"PLACEHOLDER\""
std::string send_command_line(std::string_view exe, int64_t folder_id, std::string_view placeholder);

// Deletes the three trees, then (when some device has a folder and the
// executable exists) writes them again. The first failure ends the call and
// keeps what was written.
Status register_context_menu_entries(const std::string& exe, const std::vector<MenuDevice>& devices,
                                     MenuEntryStore& store,
                                     const std::function<bool(const std::string&)>& exists);
void unregister_context_menu_entries(MenuEntryStore& store);

}  // namespace nuvok
