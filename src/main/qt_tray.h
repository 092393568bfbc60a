// The tray icon "main-tray" with its menu, behind the TrayOps interface.
#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <memory>

#include "common/host_services.h"

namespace nuvok {

class QtTray : public QObject, public TrayOps {
  Q_OBJECT
 public:
  // Shows the icon with the tooltip "Nu-Vok" and the items "Open Nu-Vok" and "Quit".
  QtTray(AppHandle& app, const QIcon& icon, QObject* parent = nullptr);
  ~QtTray() override;

  Status set_icon(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) override;
  Status set_tooltip(const std::string& tooltip) override;

  QSystemTrayIcon* icon() const { return tray_; }
  QMenu* menu() const { return menu_.get(); }

 private:
  AppHandle& app_;
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon* tray_;
};

QIcon icon_from_rgba(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height);

}  // namespace nuvok
