// The entry tree kept as folders: each key a folder, each value a file named
// "=" followed by the value name (the default value is "=" alone).
#pragma once

#include <filesystem>

#include "context_menu/entry_tree.h"

namespace nuvok {

class FolderEntryStore : public MenuEntryStore {
 public:
  explicit FolderEntryStore(std::filesystem::path root) : root_(std::move(root)) {}
  Status create_key(const std::string& key_path) override;
  Status set_value(const std::string& key_path, const std::string& name, const std::string& data) override;
  void delete_tree(const std::string& key_path) override;

  // The folder of a key, or empty when a key name cannot be a folder name.
  std::filesystem::path key_folder(const std::string& key_path) const;
  static std::string value_file_name(const std::string& name) { return "=" + name; }

 private:
  std::filesystem::path root_;
};

}  // namespace nuvok
