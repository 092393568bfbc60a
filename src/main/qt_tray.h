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
  // Shows the icon with the tooltip "Nu-Vok" and the items "Open Nu-Vok" and
  // "Quit"; "End remote session" above them stays hidden until a session runs.
  QtTray(AppHandle& app, const QIcon& icon, QObject* parent = nullptr);
  ~QtTray() override;

  Status set_icon(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) override;
  // Always plain text: a device's name must not be read as markup.
  Status set_tooltip(const std::string& tooltip) override;
  Status show_end_remote_item(bool shown) override;

  QSystemTrayIcon* icon() const { return tray_; }
  QMenu* menu() const { return menu_.get(); }

 private:
  AppHandle& app_;
  std::unique_ptr<QMenu> menu_;
  QAction* end_remote_ = nullptr;
  QSystemTrayIcon* tray_;
};

QIcon icon_from_rgba(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height);

}  // namespace nuvok
