// The window `main`: an undecorated top-level widget holding the webview.
#pragma once

#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include "main/app_config.h"

namespace nuvok {

// Keeps the page on the application's origin: other addresses open in the
// system's browser, and nothing else is loaded in their place.
class AppPage : public QWebEnginePage {
  Q_OBJECT
 public:
  AppPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}
  static bool is_app_url(const QUrl& url);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override;
};

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  MainWindow(const config::WindowConfig& cfg, QWebEngineProfile* profile);
  QWebEngineView* view() const { return view_; }
  AppPage* page() const { return page_; }
  // While on, the page is told it is shown even while this window is hidden;
  // off, it follows the window again.
  void keep_page_running(bool on);

 signals:
  void closeRequested();
  void focusChanged(bool focused);
  void windowStateChanged(Qt::WindowStates states);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWebEngineView* view_;
  AppPage* page_;
  bool page_running_ = false;
};

}  // namespace nuvok
