#include "main/main_window.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <cstdio>

#include "main/page_permissions.h"

namespace nuvok {

bool AppPage::is_app_url(const QUrl& url) {
  return url.scheme() == QString::fromUtf8(config::kScheme.data(), config::kScheme.size()) &&
         url.host() == QString::fromUtf8(config::kAppHost.data(), config::kAppHost.size());
}

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (is_app_url(url)) return true;
  if (url.scheme() == "about" || url.scheme() == "data" || url.scheme() == "blob") return !isMainFrame;
  if (isMainFrame && (url.scheme() == "http" || url.scheme() == "https" || url.scheme() == "mailto")) {
    QDesktopServices::openUrl(url);
  }
  return false;
}

namespace {
PageFeature page_feature_of(QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::MediaVideoCapture:
      return PageFeature::Camera;
    case QWebEnginePage::MediaAudioCapture:
      return PageFeature::Microphone;
    case QWebEnginePage::MediaAudioVideoCapture:
      return PageFeature::CameraAndMicrophone;
    case QWebEnginePage::DesktopVideoCapture:
    case QWebEnginePage::DesktopAudioVideoCapture:
      return PageFeature::DesktopCapture;
    default:
      return PageFeature::Other;
  }
}

// A page that exists only to catch the address of a new window and hand it to
// the system's browser.
class ExternalOpener : public QWebEnginePage {
 public:
  explicit ExternalOpener(QWebEngineProfile* profile) : QWebEnginePage(profile) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    if (url.scheme() == "http" || url.scheme() == "https" || url.scheme() == "mailto") QDesktopServices::openUrl(url);
    deleteLater();
    return false;
  }
};
}  // namespace

QWebEnginePage* AppPage::createWindow(WebWindowType) { return new ExternalOpener(profile()); }

void AppPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                       const QString& source) {
  // Warnings and errors of the page reach standard error, as the page's own log.
  if (level == InfoMessageLevel) return;
  std::fprintf(stderr, "[page] %s (%s:%d)\n", message.toUtf8().constData(), source.toUtf8().constData(), line);
}

MainWindow::MainWindow(const config::WindowConfig& cfg, QWebEngineProfile* profile) {
  setObjectName(QString::fromUtf8(cfg.label.data(), cfg.label.size()));
  setWindowTitle(QString::fromUtf8(cfg.title.data(), cfg.title.size()));
  if (!cfg.decorations) setWindowFlag(Qt::FramelessWindowHint, true);
  resize(cfg.width, cfg.height);
  setMinimumSize(cfg.min_width, cfg.min_height);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new QWebEngineView(this);
  page_ = new AppPage(profile, view_);
  view_->setPage(page_);
  connect(page_, &QWebEnginePage::featurePermissionRequested, page_,
          [page = page_](const QUrl& origin, QWebEnginePage::Feature feature) {
            const bool grant = grants_page_feature(origin.scheme().toStdString(), origin.host().toStdString(),
                                                   origin.port(), page_feature_of(feature));
            page->setFeaturePermission(origin, feature,
                                       grant ? QWebEnginePage::PermissionGrantedByUser
                                             : QWebEnginePage::PermissionDeniedByUser);
          });
  view_->setAcceptDrops(cfg.file_drop);
  layout->addWidget(view_);
  if (cfg.centred) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect area = screen->availableGeometry();
      move(area.center() - QPoint(width() / 2, height() / 2));
    }
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  emit closeRequested();
  QWidget::closeEvent(event);
}

void MainWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) emit focusChanged(isActiveWindow());
  if (event->type() == QEvent::WindowStateChange) emit windowStateChanged(windowState());
  QWidget::changeEvent(event);
}

}  // namespace nuvok
