#include "main/second_instance.h"

#include <cstdio>

#include "main/send_request.h"

namespace nuvok {

void on_second_instance(AppHandle& app, const SendHandler& send_handler, const std::vector<std::string>& args,
                        const std::string& working_folder) {
  if (auto request = parse_send_request(args)) {
    resolve_sources_against(*request, working_folder);
    if (send_handler) {
      send_handler(app, request->folder_id, request->source_paths);
    } else {
      std::fprintf(stderr, "[nuvok] --send: no send handling in this build\n");
    }
  }
  if (WindowOps* w = app.main_window()) {
    (void)w->show();
    (void)w->unminimize();
    (void)w->set_focus();
  }
}

}  // namespace nuvok
