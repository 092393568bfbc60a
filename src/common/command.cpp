#include "common/command.h"

#include <stdexcept>

namespace nuvok {

WindowOps& CommandCall::calling_window() const {
  if (!window) throw std::runtime_error("window not found");
  return *window;
}

void CommandTable::add(std::string name, CommandMode mode, CommandBody body) {
  auto [it, inserted] = entries_.emplace(std::move(name), Entry{mode, std::move(body)});
  if (!inserted) throw std::logic_error("command registered twice: " + it->first);
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace nuvok
