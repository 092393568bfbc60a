#include "main/app_context.h"

#include <pthread.h>

#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace nuvok {

AppContext build_app_context() {
  AppContext ctx;
  QFile icon(":/nuvok/icons/32x32.png");
  if (!icon.open(QIODevice::ReadOnly)) throw std::runtime_error("built-in window icon missing");
  QByteArray bytes = icon.readAll();
  ctx.default_icon_png.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  if (!ctx.assets.find("/index.html")) throw std::runtime_error("embedded page missing");
  return ctx;
}

namespace {

struct ContextJob {
  std::optional<AppContext> context;
  std::string error;
};

void* build_context_thread(void* arg) {
  pthread_setname_np(pthread_self(), "nuvok-context");
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = build_app_context();
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  return nullptr;
}

}  // namespace

AppContext build_context_on_thread() {
  constexpr std::size_t kStack = 8 * 1024 * 1024;
  ContextJob job;
  pthread_attr_t attr;
  pthread_t thread;
  bool created = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, kStack) == 0 &&
                 pthread_create(&thread, &attr, build_context_thread, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!created) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n", job.error.c_str());
    std::exit(101);
  }
  return std::move(*job.context);
}

}  // namespace nuvok
