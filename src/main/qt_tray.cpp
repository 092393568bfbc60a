#include "main/qt_tray.h"

#include <QAction>
#include <QImage>
#include <QPixmap>
#include <QTextDocument>

#include "main/main_thread.h"
#include "main/texts.h"
#include "main/window_events.h"

namespace nuvok {
namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

QIcon icon_from_rgba(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
  QImage image(rgba.data(), int(width), int(height), int(width * 4), QImage::Format_RGBA8888);
  return QIcon(QPixmap::fromImage(image.copy()));
}

QtTray::QtTray(AppHandle& app, const QIcon& icon, QObject* parent)
    : QObject(parent), app_(app), menu_(std::make_unique<QMenu>()), tray_(new QSystemTrayIcon(icon, this)) {
  tray_->setObjectName(qs(texts::kTrayId));
  end_remote_ = menu_->addAction(qs(texts::kTrayEndRemoteText));
  end_remote_->setVisible(false);
  connect(end_remote_, &QAction::triggered, this, [this] { on_tray_menu_event(app_, texts::kTrayEndRemoteId); });
  QAction* open = menu_->addAction(qs(texts::kTrayOpenText));
  QAction* quit = menu_->addAction(qs(texts::kTrayQuitText));
  connect(open, &QAction::triggered, this, [this] { on_tray_menu_event(app_, texts::kTrayOpenId); });
  connect(quit, &QAction::triggered, this, [this] { on_tray_menu_event(app_, texts::kTrayQuitId); });
  tray_->setContextMenu(menu_.get());
  tray_->setToolTip(qs(texts::kPlainTitle));
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
      case QSystemTrayIcon::Trigger:
        on_tray_icon_event(app_, TrayIconEvent::LeftClick);
        break;
      case QSystemTrayIcon::DoubleClick:
        on_tray_icon_event(app_, TrayIconEvent::DoubleClick);
        break;
      case QSystemTrayIcon::MiddleClick:
        on_tray_icon_event(app_, TrayIconEvent::MiddleClick);
        break;
      default:
        on_tray_icon_event(app_, TrayIconEvent::RightClick);
        break;
    }
  });
  tray_->show();
}

QtTray::~QtTray() { tray_->setContextMenu(nullptr); }

Status QtTray::set_icon(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
  if (rgba.size() != std::size_t(width) * height * 4) return make_error("icon size does not match its pixels");
  on_main_thread([&] { tray_->setIcon(icon_from_rgba(rgba, width, height)); });
  return {};
}

Status QtTray::set_tooltip(const std::string& tooltip) {
  QString text = QString::fromStdString(tooltip);
  // The tooltip takes text that looks like markup as rich text.
  if (Qt::mightBeRichText(text)) text = Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
  on_main_thread([&] { tray_->setToolTip(text); });
  return {};
}

Status QtTray::show_end_remote_item(bool shown) {
  on_main_thread([&] { end_remote_->setVisible(shown); });
  return {};
}

}  // namespace nuvok
