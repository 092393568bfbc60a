// Which of the engine's guarded features a page may use. The camera serves the
// pairing dialog's QR scan, so only our own page gets it; the engine's desktop
// capture has no picker here (the screen comes through the program's own
// stream); everything else the page never asks for. Every request is answered:
// one left open stays pending in the page for ever.
#pragma once

#include <string_view>

namespace nuvok {

enum class PageFeature { Camera, Microphone, CameraAndMicrophone, DesktopCapture, Other };

/** Whether `scheme://host[:port]` is the origin of the program's own page (no port: the scheme has none). */
bool is_app_origin(std::string_view scheme, std::string_view host, int port);

/** True: grant `feature` to the page of that origin; false: refuse it. */
bool grants_page_feature(std::string_view scheme, std::string_view host, int port, PageFeature feature);

}  // namespace nuvok
