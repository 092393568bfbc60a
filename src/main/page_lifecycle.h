// What the shell resets when the page starts again (a reload, a crash of its
// renderer): switches only the page turns off must not outlive it.
#pragma once

namespace nuvok {

void reset_page_switches();

}  // namespace nuvok
