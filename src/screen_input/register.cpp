#include "screen_input/register.h"

#include <cstdio>
#include <future>
#include <memory>

#include "screen_input/frame_answer.h"
#include "screen_input/frame_http_server.h"
#include "screen_input/hotkey_commands.h"
#include "screen_input/input_inject.h"
#include "screen_input/input_inject_state.h"
#include "screen_input/main_thread_post.h"
#include "screen_input/screen_stream_state.h"
#include "screen_input/screenshot.h"
#include "screen_input/stream_control.h"
#include "screen_input/texts.h"
#include "screen_input/window_state.h"
#include "screen_input/x11_capture.h"
#include "screen_input/x11_input_simulator.h"
#include "screen_input/x11_shortcut_service.h"

namespace nuvok {
namespace {

struct Runtime {
  X11ScreenSource source;
  std::string secret = new_url_secret();
  std::unique_ptr<FrameHttpServer> frame_server;
};

void sleep_for(std::chrono::milliseconds d) { real_sleep(d); }

// Runs a screenshot body on the blocking pool and waits for its result.
Result<json> run_blocking(AppHandle& app, std::function<Result<std::string>()> body) {
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  std::future<Result<std::string>> future = promise->get_future();
  app.tasks().spawn_blocking([promise, body = std::move(body)] {
    try {
      promise->set_value(body());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  try {
    Result<std::string> r = future.get();
    if (!r) return make_error(r.error());
    return json(std::move(r.value()));
  } catch (const std::exception& e) {
    return make_error(std::string("the screenshot task failed: ") + e.what());
  }
}

std::optional<MonitorRect> stream_monitor_rect(const std::vector<MonitorInfo>& monitors) {
  const MonitorInfo* m = pick_stream_monitor(monitors);
  if (!m) return std::nullopt;
  return MonitorRect{m->x, m->y, m->width, m->height};
}

}  // namespace

void release_remote_input(AppHandle& app) {
  if (auto input = app.states().try_get<InputInjectState>()) release_injected_input(*input);
}

void register_screen_input(ShellExtensions& ext, std::string page_origin) {
  ext.manage_state<ScreenStreamState>();
  ext.manage_state<InputInjectState>();
  auto rt = std::make_shared<Runtime>();
  auto shortcuts = std::make_shared<X11ShortcutService>([](std::function<void()> fn) { post_to_main(std::move(fn)); });
  ext.shortcuts = shortcuts;
  // Keys and buttons held for a remote session must not outlive the page that ran it.
  ext.on_page_started.push_back([](AppHandle& app) { release_remote_input(app); });

  ext.commands.add("capture_screen", CommandMode::Async, [rt](const CommandCall& c) -> Result<json> {
    WindowOps* window = &c.calling_window();
    return run_blocking(*c.app, [rt, window] {
      ScreenshotDeps deps{&rt->source, sleep_for};
      return capture_screen_blocking(*window, deps);
    });
  });
  ext.commands.add("capture_screen_jpeg", CommandMode::Async, [rt](const CommandCall& c) -> Result<json> {
    WindowOps* window = &c.calling_window();
    return run_blocking(*c.app, [rt, window] {
      ScreenshotDeps deps{&rt->source, sleep_for};
      return capture_screen_jpeg_blocking(*window, deps);
    });
  });

  ext.commands.add("restore_pre_screenshot_window", CommandMode::Sync, [](const CommandCall& c) -> Result<json> {
    restore_window_state(c.calling_window(), pre_screenshot_window_state.load());
    return json(nullptr);
  });
  // A remote-control request records the window before it brings it forward;
  // the session's end puts it back, since the screen stream hid it.
  ext.commands.add("remember_pre_remote_window", CommandMode::Sync, [](const CommandCall& c) -> Result<json> {
    pre_remote_window_state.store(window_state_now(c.calling_window()));
    return json(nullptr);
  });
  ext.commands.add("restore_pre_remote_window", CommandMode::Sync, [](const CommandCall& c) -> Result<json> {
    restore_window_state(c.calling_window(), pre_remote_window_state.load());
    return json(nullptr);
  });

  ext.commands.add("start_screen_stream", CommandMode::Sync, [rt](const CommandCall& c) -> Result<json> {
    WindowOps& window = c.calling_window();
    auto state = c.state<ScreenStreamState>("state");
    // A new stream starts a new session: nothing injected before stays held.
    release_remote_input(*c.app);
    StreamDeps deps{&rt->source, sleep_for, start_detached_encoder_thread};
    if (Status s = start_screen_stream(*state, window, deps); !s) return make_error(s.error());
    return json(nullptr);
  });
  ext.commands.add("stop_screen_stream", CommandMode::Sync, [](const CommandCall& c) -> Result<json> {
    auto state = c.state<ScreenStreamState>("state");
    Status s = stop_screen_stream(*state);
    release_remote_input(*c.app);
    if (!s) return make_error(s.error());
    return json(nullptr);
  });

  ext.commands.add("simulate_input", CommandMode::Sync, [rt](const CommandCall& c) -> Result<json> {
    (void)c.calling_window();
    auto state = c.state<InputInjectState>("state");
    auto a = c.args();
    InputRecord r;
    r.event_type = a.text("eventType");
    r.x = a.opt_number("x");
    r.y = a.opt_number("y");
    r.button = a.opt_text("button");
    r.key = a.opt_text("key");
    r.code = a.opt_text("code");
    InputPlatform platform;
    platform.create_simulator = [] { return X11InputSimulator::create(); };
    platform.current_monitor = [rt]() -> Result<std::optional<MonitorRect>> {
      Result<std::vector<MonitorInfo>> monitors = rt->source.monitors();
      if (!monitors) return make_error(monitors.error());
      return stream_monitor_rect(monitors.value());
    };
    if (Status s = simulate_input(*state, r, platform); !s) return make_error(s.error());
    return json(nullptr);
  });

  ext.commands.add("register_screenshot_hotkey", CommandMode::Sync, [shortcuts](const CommandCall& c) -> Result<json> {
    const std::string hotkey = c.args().text("hotkey");
    if (Status s = register_screenshot_hotkey(*shortcuts, hotkey); !s) return make_error(s.error());
    return json(nullptr);
  });
  ext.commands.add("unregister_screenshot_hotkey", CommandMode::Sync,
                   [shortcuts](const CommandCall&) -> Result<json> {
                     if (Status s = unregister_screenshot_hotkey(*shortcuts); !s) return make_error(s.error());
                     return json(nullptr);
                   });

  ext.on_startup.push_back([rt, origin = std::move(page_origin), routes = ext.loopback_routes](AppHandle& app) {
    std::shared_ptr<ScreenStreamState> state = app.states().try_get<ScreenStreamState>();
    if (!state) return;
    std::shared_ptr<FrameStore> store = state->frames;
    rt->frame_server = std::make_unique<FrameHttpServer>(
        rt->secret, [store, origin](std::optional<std::string_view> query) {
          return answer_frame_request(*store, after_from_query(query), origin);
        });
    rt->frame_server->add_routes(*routes, origin);
    if (Status s = rt->frame_server->start(); !s) {
      std::fprintf(stderr, "[screen-capture] frame server unavailable: %s\n", s.error().c_str());
      rt->frame_server.reset();
    }
  });
  ext.frame_url_base = [rt]() -> std::string { return rt->frame_server ? rt->frame_server->base_url() : ""; };
}

}  // namespace nuvok
