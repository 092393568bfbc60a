// Starting a helper program without a shell: every argument reaches it as one
// argv entry, whatever quotes or `$(...)` it holds.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace nuvok {

// Starts `program` (looked up in PATH) with `args`; does not wait for it. The
// child is reaped in the background. Fails with the system error text when the
// program cannot be started.
Status spawn_detached(const std::string& program, const std::vector<std::string>& args);

// Starts it and waits for its exit status (-1 when it did not exit normally).
Result<int> spawn_and_wait(const std::string& program, const std::vector<std::string>& args);

struct ProgramRun {
  int exit_code = 0;   // -1 when the program did not exit normally
  std::string output;  // standard output and error together, the last 64 KiB
};

// Starts it with its standard input from /dev/null, collects what it writes
// and waits for it.
Result<ProgramRun> spawn_and_capture(const std::string& program, const std::vector<std::string>& args);

}  // namespace nuvok
