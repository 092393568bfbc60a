#include "desktop/restart_request.h"
#include "main/app_main.h"
#include "main/unix_signals.h"

int main(int argc, char** argv) {
  nuvok::quit_on_termination_signals();
  const int code = nuvok::app_main(argc, argv);
  // An installed update: the new version takes over this process.
  if (auto program = nuvok::take_restart_request(); program && code == 0) nuvok::restart_into(*program);
  return code;
}
