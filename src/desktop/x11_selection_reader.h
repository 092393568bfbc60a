// Reads the text of the X11 CLIPBOARD selection over a display connection of
// its own, on the calling thread. The wait for the selection's owner (any X
// client, possibly one that never answers) thus stays off the GUI thread and
// ends at a deadline.
#pragma once

#include <chrono>
#include <string>

namespace nuvok {

struct SelectionText {
  enum class Status {
    Text,        // `utf8` holds the text (possibly empty)
    NoText,      // no owner, or the owner offers no text
    NoAnswer,    // the owner did not hand the text over in time
    NoDisplay,   // no X display could be opened
  };
  Status status;
  std::string utf8;
};

// Asks for UTF8_STRING, then for Latin-1 STRING; large texts arrive in
// increments. Everything, increments included, must be done within `bound`.
SelectionText read_clipboard_selection(std::chrono::milliseconds bound);

}  // namespace nuvok
