// Commands as modules register them: name, mode and body, and the call a body reads.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/host_services.h"
#include "common/json_args.h"
#include "common/loopback_route.h"
#include "common/result.h"
#include "common/shortcut_service.h"
#include "common/state_registry.h"

namespace nuvok {

// Answers one call exactly once; later answers are dropped.
class Resolver {
 public:
  using Deliver = std::function<void(bool ok, const json& value)>;
  explicit Resolver(Deliver deliver) : state_(std::make_shared<Shared>(std::move(deliver))) {}

  void resolve(const json& value) const { answer(true, value); }
  void reject(const std::string& text) const { answer(false, json(text)); }
  bool answered() const { return state_->answered.load(); }

 private:
  struct Shared {
    explicit Shared(Deliver d) : deliver(std::move(d)) {}
    ~Shared() {
      // A body that forgot to answer must not leave the page's promise hanging.
      if (!answered.exchange(true) && deliver) deliver(false, json("command ended without a reply"));
    }
    Deliver deliver;
    std::atomic<bool> answered{false};
  };
  void answer(bool ok, const json& value) const {
    if (!state_->answered.exchange(true)) state_->deliver(ok, value);
  }
  std::shared_ptr<Shared> state_;
};

// Everything a command body may read: its arguments and the implicit ones.
struct CommandCall {
  std::string command;
  Payload payload;
  WindowOps* window = nullptr;  // the calling window
  AppHandle* app = nullptr;

  ArgReader args() const { return ArgReader(command, payload); }
  // The calling window, or the shell's refusal when it cannot be resolved.
  WindowOps& calling_window() const;
  template <class T>
  std::shared_ptr<T> state(const std::string& field) const {
    return app->states().get<T>(field, command);
  }
};

enum class CommandMode { Sync, Async };

// A body reads its arguments (an unreadable one throws ArgError), runs, and
// returns its reply or its error text.
using CommandBody = std::function<Result<json>(const CommandCall&)>;

class CommandTable {
 public:
  void add(std::string name, CommandMode mode, CommandBody body);
  struct Entry {
    CommandMode mode;
    CommandBody body;
  };
  const Entry* find(std::string_view name) const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<std::string, Entry, std::less<>> entries_;
};

// "Command X not found"
std::string command_not_found_text(std::string_view name);

using SendHandler = std::function<void(AppHandle& app, int64_t folder_id, const std::vector<std::string>& sources)>;

// What modules add to the shell at start-up.
struct ShellExtensions {
  CommandTable commands;
  // Each adds one managed state; run once the application exists, in the order added.
  std::vector<std::function<void(StateRegistry&)>> states;
  template <class T>
  void manage_state() {
    states.push_back([](StateRegistry& registry) { registry.manage(std::make_shared<T>()); });
  }
  // Copies `--send` sources into a send-to folder (desktop integration).
  SendHandler send_handler;
  // Run on the main thread once the states exist, before the window is created.
  std::vector<std::function<void(AppHandle&)>> on_startup;
  // Routes served by the loopback endpoint beside the screen frames, under the same secret.
  std::shared_ptr<LoopbackRoutes> loopback_routes = std::make_shared<LoopbackRoutes>();
  // Base address of the screen frame endpoint ("http://127.0.0.1:PORT/SECRET"), once known.
  std::function<std::string()> frame_url_base;
  // Run on the main thread when the page starts again (a reload, a renderer that
  // died): what only the old page could undo is undone here.
  std::vector<std::function<void(AppHandle&)>> on_page_started;
  // The global-shortcut service, when the platform has one (set by a startup hook).
  std::shared_ptr<ShortcutService> shortcuts;
};

}  // namespace nuvok
