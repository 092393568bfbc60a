// The page's persistent profile: web storage and IndexedDB survive restarts.
#pragma once

#include <QObject>
#include <QWebEngineProfile>

#include "common/host_services.h"

namespace nuvok {

// Keeps the profile under the program's data and cache folders, and records in
// `paths` every folder the webview keeps it in, the place the engine made for
// it before ours was set included.
QWebEngineProfile* make_page_profile(QObject* parent, AppPaths& paths);

}  // namespace nuvok
