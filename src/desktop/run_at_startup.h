// Starting the program with the user's session, behind a store of one entry.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace nuvok {

class StartupEntryStore {
 public:
  enum class Entry { Missing, Registered, Other };
  virtual ~StartupEntryStore() = default;
  // What is stored now; any failure to look reads as Missing.
  virtual Entry read() = 0;
  // Makes the store ready for a change; the error is the system error's text.
  virtual Status open_for_change() = 0;
  // Replaces whatever is stored by an entry that starts `exe` with "--hidden".
  virtual Status write(const std::string& exe) = 0;
  virtual Status remove() = 0;
};

bool is_run_on_startup(StartupEntryStore& store);
Status set_run_on_startup(StartupEntryStore& store, const std::string& exe, bool enabled);

// The XDG autostart entry "<config home>/autostart/app.nuvok.desktop.desktop".
// An entry marked Hidden=true (the desktop's own way to switch one off), or
// anything that is not a readable regular file, is not a registration.
class XdgAutostartStore : public StartupEntryStore {
 public:
  explicit XdgAutostartStore(std::filesystem::path config_home) : config_home_(std::move(config_home)) {}
  Entry read() override;
  Status open_for_change() override;
  Status write(const std::string& exe) override;
  Status remove() override;

  std::filesystem::path entry_path() const;
  static std::string entry_text(const std::string& exe);

 private:
  std::filesystem::path config_home_;
};

}  // namespace nuvok
