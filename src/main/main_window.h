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

 signals:
  void closeRequested();
  void focusChanged(bool focused);
  void windowStateChanged(Qt::WindowStates states);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QWebEngineView* view_;
  AppPage* page_;
};

}  // namespace nuvok
