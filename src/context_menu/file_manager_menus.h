// The send-to groups as entries that Linux file managers show: Nautilus
// scripts (a "Nu-Vok" folder, a sub-folder per device with several folders),
// Nemo actions (one for a selection and one for the folder background per
// entry) and Dolphin service menus (one per device). Every entry runs the program
// with "--send <folder id>" and the selected paths, or the open folder when
// nothing is selected. Peer-chosen names only ever become captions or file
// names; command lines carry the executable and the numeric id alone.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "context_menu/entry_tree.h"

namespace nuvok {

class SendMenuRenderer {
 public:
  virtual ~SendMenuRenderer() = default;
  // Replaces every entry written before; the error is "create PATH: TEXT".
  virtual Status render(const std::string& exe, const std::vector<SendGroup>& groups) = 0;
  // Removes every entry; reports nothing.
  virtual void remove() = 0;
};

class FileManagerMenus : public SendMenuRenderer {
 public:
  // `data_home`: the XDG data folder (~/.local/share).
  explicit FileManagerMenus(std::filesystem::path data_home) : data_home_(std::move(data_home)) {}
  Status render(const std::string& exe, const std::vector<SendGroup>& groups) override;
  void remove() override;

  std::filesystem::path nautilus_folder() const;
  std::filesystem::path dolphin_folder() const;
  std::filesystem::path nemo_folder() const;

  // A caption made usable as one file name (no "/", no control characters,
  // not hidden, not "." or "..", at most 200 bytes).
  static std::string file_name_for(std::string_view caption);
  static std::string nautilus_script(const std::string& exe, int64_t folder_id);
  static std::string dolphin_service_menu(const std::string& exe, const SendGroup& group);
  // `background`: the action for a click on the open folder's background.
  static std::string nemo_action(const std::string& exe, const SendGroup& group, const SendEntry& entry,
                                 bool background);

 private:
  Status render_nautilus(const std::string& exe, const std::vector<SendGroup>& groups) const;
  Status render_nemo(const std::string& exe, const std::vector<SendGroup>& groups) const;
  Status render_dolphin(const std::string& exe, const std::vector<SendGroup>& groups) const;

  std::filesystem::path data_home_;
};

// XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path xdg_data_home();

}  // namespace nuvok
