#pragma once

namespace nuvok {

// The program: start-up, single instance, window and event loop.
int app_main(int argc, char** argv);

}  // namespace nuvok
