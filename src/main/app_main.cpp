#include "main/app_main.h"

#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "main/app_context.h"
#include "main/app_paths.h"
#include "main/base_icon_state.h"
#include "main/command_registry.h"
#include "main/default_window_icon.h"
#include "main/dispatcher.h"
#include "main/file_drop_forwarder.h"
#include "main/handover_server.h"
#include "main/instance_lock.h"
#include "main/keyboard_capture_hook.h"
#include "main/main_window.h"
#include "main/main_window_events.h"
#include "main/page_bridge.h"
#include "main/page_lifecycle.h"
#include "main/page_profile.h"
#include "main/qt_app_handle.h"
#include "main/qt_tray.h"
#include "main/qt_window_ops.h"
#include "main/scheme_handler.h"
#include "main/second_instance.h"
#include "main/send_request.h"
#include "main/setup_app.h"
#include "main/window_events.h"

namespace nuvok {
namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

std::string current_folder() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

// Chromium's sandbox cannot start as root; the program still has to run there.
void allow_running_as_root() {
  if (::geteuid() != 0) return;
  if (!std::getenv("QTWEBENGINE_DISABLE_SANDBOX")) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  std::fprintf(stderr, "[nuvok] running as root: the web engine's sandbox is turned off\n");
}

QString page_bootstrap_script(const std::string& frame_base) {
  QFile channel(":/qtwebchannel/qwebchannel.js");
  QFile bootstrap(":/nuvok/src/main/page_bootstrap.js");
  if (!channel.open(QIODevice::ReadOnly) || !bootstrap.open(QIODevice::ReadOnly))
    fatal("the page bridge scripts are missing");
  QString ours = QString::fromUtf8(bootstrap.readAll());
  ours.replace("__NUVOK_ORIGIN__", QString::fromUtf8(config::kAppOrigin.data(), config::kAppOrigin.size()));
  ours.replace("__NUVOK_FRAME_BASE__", QString::fromStdString(frame_base));
  // Keep QWebChannel out of the page's globals: only __NUVOK_HOST__ is meant for it.
  return "(function(){\n" + QString::fromUtf8(channel.readAll()) + "\n" + ours + "\n})();";
}

std::optional<BaseIcon> decode_icon(const std::string& png) {
  QImage image = QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG")
                     .convertToFormat(QImage::Format_RGBA8888);
  if (image.isNull()) return std::nullopt;
  BaseIcon icon;
  icon.width = static_cast<uint32_t>(image.width());
  icon.height = static_cast<uint32_t>(image.height());
  icon.rgba.resize(std::size_t(icon.width) * icon.height * 4);
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(icon.rgba.data() + std::size_t(y) * icon.width * 4, image.constScanLine(y), icon.width * 4);
  return icon;
}

void manage_states(const ShellExtensions& ext, StateRegistry& states) {
  try {
    manage_module_states(ext, states);
  } catch (const StateAlreadyManaged& e) {
    fatal(e.what());
  }
}

}  // namespace

int app_main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::optional<SendRequest> send = parse_send_request(args);
  if (send) resolve_sources_against(*send, current_folder());
  const bool start_hidden = wants_start_hidden(args);
  allow_running_as_root();

  AppPaths paths = resolve_app_paths(current_environment(), ::getuid());

  // Single instance, before any window exists.
  InstanceLock lock;
  if (Status dir = ensure_private_dir(paths.runtime_dir); !dir) {
    std::fprintf(stderr, "[nuvok] single instance unavailable: %s\n", dir.error().c_str());
  } else if (auto taken = InstanceLock::try_acquire(paths.runtime_dir / "instance.lock"); !taken) {
    std::fprintf(stderr, "[nuvok] single instance unavailable: %s\n", taken.error().c_str());
  } else {
    lock = std::move(taken.value());
    if (!lock.held()) {
      Handover h{current_folder(), args};
      switch (send_handover(paths.runtime_dir / "instance.sock", h, std::chrono::minutes(10))) {
        case HandoverOutcome::Delivered:
          return 0;
        case HandoverOutcome::Refused:
          std::fprintf(stderr,
                       "[nuvok] --send: the running instance refused these arguments: at most %zu arguments and "
                       "%zu bytes pass in one hand-over; send fewer items at a time\n",
                       kMaxHandoverFields - 1, kMaxHandoverBytes);
          return 1;
        case HandoverOutcome::NoListener:
          break;
      }
      // The lock is held but nobody listens: run as an ordinary instance.
    }
  }

  register_app_scheme();
  QApplication::setApplicationName(QString::fromUtf8(config::kProductName.data(), config::kProductName.size()));
  QApplication::setApplicationVersion(QString::fromUtf8(config::kVersion.data(), config::kVersion.size()));
  QApplication::setDesktopFileName(QString::fromUtf8(config::kIdentifier.data(), config::kIdentifier.size()));
  QApplication qt_app(argc, argv);
  // Closing the window only hides it; the tray's "Quit" ends the program.
  QApplication::setQuitOnLastWindowClosed(false);

  QWebEngineProfile* profile = make_page_profile(&qt_app, paths);
  auto app = std::make_unique<QtAppHandle>(paths);
  ShellExtensions ext;
  register_modules(ext);
  manage_states(ext, app->states());
  const Dispatcher dispatcher(ext.commands, app->tasks());

  AppContext context = build_context_on_thread();

  std::unique_ptr<HandoverServer> handover;
  if (lock.held()) {
    handover = std::make_unique<HandoverServer>([&](const Handover& h, std::function<void()> done) {
      on_second_instance(*app, ext.send_handler, h.args, h.working_folder, std::move(done));
    });
    handover->listen(paths.runtime_dir / "instance.sock");
  }

  for (auto& hook : ext.on_startup) hook(*app);
  connect_screenshot_shortcut(*app, ext.shortcuts.get());
  set_default_window_icon(decode_icon(context.default_icon_png));

  auto* scheme_handler = new AssetSchemeHandler(context.assets, profile);
  profile->installUrlSchemeHandler(QByteArray(config::kScheme.data(), config::kScheme.size()), scheme_handler);

  QWebEngineScript bootstrap;
  bootstrap.setName(QStringLiteral("nuvok-host"));
  bootstrap.setInjectionPoint(QWebEngineScript::DocumentCreation);
  bootstrap.setWorldId(QWebEngineScript::MainWorld);
  bootstrap.setRunsOnSubFrames(false);
  bootstrap.setSourceCode(page_bootstrap_script(ext.frame_url_base ? ext.frame_url_base() : std::string()));
  profile->scripts()->insert(bootstrap);

  auto window = std::make_unique<MainWindow>(context.window, profile);
  QWebEngineSettings* settings = window->page()->settings();
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
  settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
  settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, true);
  QtWindowOps window_ops(window.get(), std::string(context.window.label));
  app->set_main_window(&window_ops);
  std::optional<BaseIcon> plain_icon = default_window_icon();
  const QIcon window_icon = plain_icon ? icon_from_rgba(plain_icon->rgba, plain_icon->width, plain_icon->height) : QIcon();
  window->setWindowIcon(window_icon);
  new MainWindowEvents(window.get(), *app, window_ops);
  // A renderer that died cannot turn off what its page turned on.
  auto page_started = [&ext, &app] {
    reset_page_switches();
    for (auto& hook : ext.on_page_started) hook(*app);
  };
  new FileDropForwarder(window->view(), app->events(), window.get());

  auto* channel = new QWebChannel(window->page());
  auto* bridge = new PageBridge(dispatcher, *app, &window_ops, window->page(), channel);
  bridge->set_page_started_handler(page_started);
  channel->registerObject(QStringLiteral("nuvokBridge"), bridge);
  window->page()->setWebChannel(channel, QWebEngineScript::MainWorld);
  app->event_sink().set_bridge(bridge);

  // A renderer that crashed or was killed leaves a blank window for good unless
  // the page is loaded again; one that keeps dying is given longer each time.
  const QUrl start_url(QString::fromUtf8(config::kStartUrl.data(), config::kStartUrl.size()));
  auto restarts = std::make_shared<RendererRestarts>();
  QObject::connect(window->page(), &QWebEnginePage::renderProcessTerminated, window.get(),
                   [page = window->page(), bootstrap, start_url, restarts, page_started](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                     page_started();
                     if (status == QWebEnginePage::NormalTerminationStatus) return;
                     const auto delay = restarts->next_delay(RendererRestarts::Clock::now());
                     std::fprintf(stderr, "[nuvok] the page's renderer ended (status %d, code %d); loading the page again in %lld ms\n",
                                  static_cast<int>(status), code, static_cast<long long>(delay.count()));
                     std::fflush(stderr);
                     QTimer::singleShot(static_cast<int>(delay.count()), page, [page, bootstrap, start_url] {
                       // The engine gives a new renderer the page's scripts but not the profile's.
                       if (!page->scripts().contains(bootstrap)) page->scripts().insert(bootstrap);
                       page->load(start_url);
                     });
                   });

  window->page()->load(start_url);

  std::unique_ptr<QtTray> tray;
  SetupServices services;
  services.disable_webview_context_menu = [&] { window->view()->setContextMenuPolicy(Qt::NoContextMenu); };
  // Runs for the life of the process.
  services.start_keyboard_hook = [&] { return (new KeyboardCaptureHook(window.get(), &qt_app))->start(); };
  services.create_tray = [&]() -> Status {
    tray = std::make_unique<QtTray>(*app, window_icon);
    app->set_tray(tray.get());
    return {};
  };
  if (Status s = setup_app(*app, ext.send_handler, services, SetupRequest{send, start_hidden}); !s)
    fatal("Failed to setup app: " + s.error());

  int code = qt_app.exec();
  app->set_tray(nullptr);
  tray.reset();
  app->event_sink().set_bridge(nullptr);
  app->set_main_window(nullptr);
  window.reset();
  return code;
}

}  // namespace nuvok
