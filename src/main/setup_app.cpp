#include "main/setup_app.h"

#include <QImage>
#include <cstring>
#include <mutex>

#include "main/base_icon_state.h"

namespace nuvok {

Status setup_app(SetupContext& ctx, const SetupRequest& request) {
  AppHandle& app = ctx.app;
  // The undecorated icon on which badges are drawn later.
  QImage icon = QImage::fromData(reinterpret_cast<const uchar*>(ctx.default_icon_png.data()),
                                 static_cast<int>(ctx.default_icon_png.size()), "PNG")
                    .convertToFormat(QImage::Format_RGBA8888);
  if (!icon.isNull()) {
    BaseIcon base;
    base.width = static_cast<uint32_t>(icon.width());
    base.height = static_cast<uint32_t>(icon.height());
    base.rgba.resize(std::size_t(base.width) * base.height * 4);
    for (int y = 0; y < icon.height(); ++y)
      std::memcpy(base.rgba.data() + std::size_t(y) * base.width * 4, icon.constScanLine(y), base.width * 4);
    auto state = app.states().get<BaseIconState>("base_icon", "setup");
    std::lock_guard lock(state->mu);
    state->icon = std::move(base);
  }

  if (WindowOps* main = app.main_window()) {
    (void)main->set_skip_taskbar(false);
    if (!request.start_hidden) {
      (void)main->show();
      (void)main->set_focus();
    }
  }

  // A first launch's `--send` is handled once the window is up.
  if (request.send && ctx.ext.send_handler) {
    SendHandler handler = ctx.ext.send_handler;
    SendRequest send = *request.send;
    app.tasks().spawn([&app, handler, send] { handler(app, send.folder_id, send.source_paths); });
  }
  return {};
}

}  // namespace nuvok
