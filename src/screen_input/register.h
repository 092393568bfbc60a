// Screen capture, the screen stream, input injection and the screenshot hotkey.
#pragma once

#include <string>

#include "common/command.h"

namespace nuvok {

// `page_origin`: the one origin allowed to read the frame endpoint's answers.
void register_screen_input(ShellExtensions& ext, std::string page_origin);

// Lets go of the keys and buttons that remote control still holds down; for
// when the page starts again and its session is gone.
void release_remote_input(AppHandle& app);

}  // namespace nuvok
