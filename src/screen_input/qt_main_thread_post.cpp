#include <QCoreApplication>
#include <QMetaObject>

#include "screen_input/main_thread_post.h"

namespace nuvok {

void post_to_main(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

}  // namespace nuvok
