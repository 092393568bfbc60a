#include "main/app_main.h"
#include "main/unix_signals.h"

int main(int argc, char** argv) {
  nuvok::quit_on_termination_signals();
  return nuvok::app_main(argc, argv);
}
