// Serves the page's files on nuvok://localhost/ from the embedded store.
#pragma once

#include <QWebEngineUrlSchemeHandler>

#include "main/asset_store.h"

namespace nuvok {

// Must run before the application object exists.
void register_app_scheme();

class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  AssetSchemeHandler(const AssetStore& assets, QObject* parent) : QWebEngineUrlSchemeHandler(parent), assets_(assets) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const AssetStore& assets_;
};

}  // namespace nuvok
