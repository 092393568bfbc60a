#include "desktop/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>
#include <QThread>
#include <condition_variable>
#include <memory>

#include "desktop/x11_selection_reader.h"

namespace nuvok {
namespace {

struct Ticket {
  std::function<void()> job;
  std::mutex mu;
  std::condition_variable cv;
  bool started = false, cancelled = false, done = false;
};

}  // namespace

bool QtClipboardBackend::on_gui_thread(std::function<void()> job) {
  QCoreApplication* app = QGuiApplication::instance();
  if (!app) return false;
  if (QThread::currentThread() == app->thread()) {
    job();
    return true;
  }
  auto ticket = std::make_shared<Ticket>();
  ticket->job = std::move(job);
  QMetaObject::invokeMethod(
      app,
      [ticket] {
        {
          std::lock_guard lock(ticket->mu);
          if (ticket->cancelled) return;
          ticket->started = true;
        }
        ticket->job();
        {
          std::lock_guard lock(ticket->mu);
          ticket->done = true;
        }
        ticket->cv.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(ticket->mu);
  if (ticket->cv.wait_for(lock, bound_, [&] { return ticket->done; })) return true;
  if (!ticket->started) {
    ticket->cancelled = true;
    return false;
  }
  // Once begun it must finish: the job writes into the caller's variables.
  ticket->cv.wait(lock, [&] { return ticket->done; });
  return true;
}

bool QtClipboardBackend::open() { return QGuiApplication::instance() && held_.try_lock(); }

void QtClipboardBackend::close() { held_.unlock(); }

ClipboardBackend::Outcome QtClipboardBackend::set_text(const std::string& utf8) {
  bool placed = false;
  if (!on_gui_thread([&] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) return;
        auto* mime = new QMimeData;
        mime->setText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
        clipboard->setMimeData(mime, QClipboard::Clipboard);
        placed = true;
      }))
    return Outcome::Busy;
  return placed ? Outcome::Done : Outcome::Failed;
}

ClipboardBackend::Outcome QtClipboardBackend::get_text(std::optional<std::string>& out) {
  // Qt waits for the selection's owner on the GUI thread, for seconds when the
  // owner never answers; on X11 the owner is asked from this thread instead.
  QCoreApplication* app = QGuiApplication::instance();
  if (app && QThread::currentThread() != app->thread() && QGuiApplication::platformName() == QLatin1String("xcb")) {
    SelectionText read = read_clipboard_selection(bound_);
    switch (read.status) {
      case SelectionText::Status::Text: out = std::move(read.utf8); return Outcome::Done;
      case SelectionText::Status::NoText: return Outcome::Done;
      case SelectionText::Status::NoAnswer: return Outcome::Busy;
      case SelectionText::Status::NoDisplay: break;  // Qt's own way below
    }
  }
  if (!on_gui_thread([&] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        const QMimeData* mime = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
        if (!mime || !mime->hasText()) return;
        QByteArray bytes = mime->text().toUtf8();
        out.emplace(bytes.constData(), static_cast<std::size_t>(bytes.size()));
      }))
    return Outcome::Busy;
  return Outcome::Done;
}

}  // namespace nuvok
