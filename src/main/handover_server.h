// The running instance's listener for later launches.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <filesystem>
#include <functional>

#include "main/handover_frame.h"

namespace nuvok {

class HandoverServer : public QObject {
  Q_OBJECT
 public:
  // `done` acknowledges the hand-over to the later launch; callable from any thread.
  using Handler = std::function<void(const Handover&, std::function<void()> done)>;
  HandoverServer(Handler handler, QObject* parent = nullptr);

  // Replaces a stale socket file (the caller holds the instance lock) and listens.
  bool listen(const std::filesystem::path& socket_path);

 private:
  void on_new_connection();

  QLocalServer server_;
  Handler handler_;
};

}  // namespace nuvok
