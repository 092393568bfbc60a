#include "main/dispatcher.h"

namespace nuvok {

void Dispatcher::run_body(const CommandTable::Entry& entry, const CommandCall& call, const Resolver& resolver) {
  try {
    Result<json> result = entry.body(call);
    if (result.ok()) {
      resolver.resolve(result.value());
    } else {
      resolver.reject(result.error());
    }
  } catch (const std::exception& e) {
    // Argument errors, a missing state or window, or a body's own fault.
    resolver.reject(e.what());
  }
}

bool Dispatcher::invoke_handler(CommandCall call, Resolver resolver) const {
  const CommandTable::Entry* entry = table_.find(call.command);
  if (!entry) return false;
  if (entry->mode == CommandMode::Sync) {
    run_body(*entry, call, resolver);
  } else {
    tasks_.spawn([entry, call = std::move(call), resolver = std::move(resolver)] { run_body(*entry, call, resolver); });
  }
  return true;
}

void Dispatcher::dispatch(CommandCall call, Resolver resolver) const {
  std::string name = call.command;
  if (!invoke_handler(std::move(call), resolver)) resolver.reject(command_not_found_text(name));
}

}  // namespace nuvok
