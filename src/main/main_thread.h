// Runs a function on the Qt main thread and waits for its result.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <optional>
#include <type_traits>

namespace nuvok {

template <class F>
auto on_main_thread(F&& f) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) return f();
  if constexpr (std::is_void_v<R>) {
    QMetaObject::invokeMethod(app, [&] { f(); }, Qt::BlockingQueuedConnection);
  } else {
    std::optional<R> out;
    QMetaObject::invokeMethod(app, [&] { out.emplace(f()); }, Qt::BlockingQueuedConnection);
    return std::move(*out);
  }
}

// Queues a function to run later on the main thread.
template <class F>
void post_to_main_thread(F&& f) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<F>(f), Qt::QueuedConnection);
}

}  // namespace nuvok
