#include "main/second_instance.h"

#include <cstdio>

#include "main/send_request.h"

namespace nuvok {
namespace {

void raise_main(AppHandle& app) {
  if (WindowOps* w = app.main_window()) {
    (void)w->show();
    (void)w->unminimize();
    (void)w->set_focus();
  }
}

}  // namespace

void on_second_instance(AppHandle& app, const SendHandler& send_handler, const std::vector<std::string>& args,
                        const std::string& working_folder, std::function<void()> done) {
  auto request = parse_send_request(args);
  if (request && send_handler) {
    resolve_sources_against(*request, working_folder);
    app.tasks().spawn([&app, send_handler, request = std::move(*request), done = std::move(done)] {
      send_handler(app, request.folder_id, request.source_paths);
      raise_main(app);
      if (done) done();
    });
    return;
  }
  if (request) std::fprintf(stderr, "[nuvok] --send: no send handling in this build\n");
  raise_main(app);
  if (done) done();
}

}  // namespace nuvok
