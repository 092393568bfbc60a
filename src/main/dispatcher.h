// The one dispatcher for command calls from the page: exact name match, sync
// bodies on the main thread, async bodies on the task pool, one answer per call.
#pragma once

#include "common/command.h"

namespace nuvok {

class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, TaskRunner& tasks) : table_(table), tasks_(tasks) {}

  // Returns false when the name is not a command of the table (the caller then
  // rejects with command_not_found_text). Main thread.
  bool invoke_handler(CommandCall call, Resolver resolver) const;
  // invoke_handler plus the not-found rejection.
  void dispatch(CommandCall call, Resolver resolver) const;

 private:
  static void run_body(const CommandTable::Entry& entry, const CommandCall& call, const Resolver& resolver);

  const CommandTable& table_;
  TaskRunner& tasks_;
};

}  // namespace nuvok
