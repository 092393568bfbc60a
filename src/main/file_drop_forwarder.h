// File drags from the file manager over the webview: the page learns of them as
// host events ("enter", "over", "drop", "leave") with local paths and the
// position in physical pixels, and the webview itself never sees them.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "common/host_services.h"

class QMimeData;

namespace nuvok {

struct DragPoint {
  long x = 0;
  long y = 0;
};
// {type, paths?, position?} as the page's bridge reads it.
json drag_drop_payload(std::string_view type, const std::vector<std::string>* paths, std::optional<DragPoint> position);

// The local file paths of a drag; empty when it carries no local file.
std::vector<std::string> local_paths_of(const QMimeData* mime);

class FileDropForwarder : public QObject {
  Q_OBJECT
 public:
  FileDropForwarder(QWidget* view, EventSink& events, QObject* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watch(QObject* object);
  DragPoint physical(QObject* watched, QPointF local) const;

  QPointer<QWidget> view_;
  EventSink& events_;
  bool dragging_ = false;
};

}  // namespace nuvok
