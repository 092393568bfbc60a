#include "main/page_bridge.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include "common/freed_memory.h"
#include "main/dispatcher.h"
#include "main/main_window.h"
#include "main/main_thread.h"
#include "main/page_lifecycle.h"
#include "main/qjson_value.h"
#include "main/window_commands.h"

namespace nuvok {

namespace {
// Replies of at least this many characters leave buffers worth handing back.
constexpr qsizetype kLargeReplyChars = 256 * 1024;
// How long after a large reply: the copies on the way to the page are gone by then,
// and a burst of replies (a sync under way) costs one walk of the heap.
constexpr int kReturnMemoryAfterMs = 3000;
}  // namespace

PageBridge::PageBridge(const Dispatcher& dispatcher, AppHandle& app, WindowOps* window, QWebEnginePage* page,
                       QObject* parent)
    : QObject(parent), dispatcher_(dispatcher), app_(app), window_(window), page_(page) {
  memory_timer_.setSingleShot(true);
  memory_timer_.setInterval(kReturnMemoryAfterMs);
  connect(&memory_timer_, &QTimer::timeout, this, [] { return_freed_memory(); });
}

void PageBridge::return_memory_soon() {
  if (!memory_timer_.isActive()) memory_timer_.start();
}

void PageBridge::invoke(double id, const QString& command, bool bytes, const QJsonValue& args) {
  QPointer<PageBridge> self(this);
  Resolver resolver([self, id](bool ok, const json& value) {
    QString text = QString::fromStdString(value.dump(-1, ' ', false, json::error_handler_t::replace));
    post_to_main_thread([self, id, ok, text] {
      if (!self) return;
      emit self->replied(id, ok, text);
      if (text.size() >= kLargeReplyChars) self->return_memory_soon();
    });
  });
  // Only the application's own page may reach the commands.
  if (!from_app_page()) {
    resolver.reject("commands are only available to the application's page");
    return;
  }
  CommandCall call;
  call.command = command.toStdString();
  if (bytes) {
    call.payload = Payload::bytes();
  } else {
    call.payload = Payload::from_json(to_json(args));
  }
  call.window = window_;
  call.app = &app_;
  dispatcher_.dispatch(std::move(call), std::move(resolver));
}

bool PageBridge::from_app_page() const { return page_ && AppPage::is_app_url(page_->url()); }

void PageBridge::startWindowMove() {
  if (!from_app_page()) return;
  QWebEngineView* view = QWebEngineView::forPage(page_);
  QWindow* window = view && view->window() ? view->window()->windowHandle() : nullptr;
  if (window) window->startSystemMove();
}

void PageBridge::toggleWindowMaximize() {
  if (!from_app_page() || !window_) return;
  toggle_maximize(*window_);
}

void PageBridge::pageStarted() {
  if (!from_app_page()) return;
  if (page_started_) {
    page_started_();
  } else {
    reset_page_switches();
  }
}

void PageBridge::emit_event(const std::string& name, const json& payload) {
  emit eventEmitted(QString::fromStdString(name),
                    QString::fromStdString(payload.dump(-1, ' ', false, json::error_handler_t::replace)));
}

}  // namespace nuvok
