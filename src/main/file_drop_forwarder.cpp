#include "main/file_drop_forwarder.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <cmath>

#include "main/texts.h"

namespace nuvok {

json drag_drop_payload(std::string_view type, const std::vector<std::string>* paths,
                       std::optional<DragPoint> position) {
  json out = {{"type", std::string(type)}};
  if (paths) out["paths"] = *paths;
  if (position) out["position"] = {{"x", position->x}, {"y", position->y}};
  return out;
}

std::vector<std::string> local_paths_of(const QMimeData* mime) {
  std::vector<std::string> paths;
  if (!mime || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  return paths;
}

FileDropForwarder::FileDropForwarder(QWidget* view, EventSink& events, QObject* parent)
    : QObject(parent), view_(view), events_(events) {
  watch(view);
}

// The webview makes its inner widgets lazily; each one may be the drag's target.
void FileDropForwarder::watch(QObject* object) {
  object->installEventFilter(this);
  for (QObject* child : object->children()) {
    if (child->isWidgetType()) watch(child);
  }
}

DragPoint FileDropForwarder::physical(QObject* watched, QPointF local) const {
  QPointF p = local;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget && view_ && widget != view_) p = widget->mapTo(view_.data(), local);
  const qreal ratio = view_ ? view_->devicePixelRatioF() : 1.0;
  return DragPoint{std::lround(p.x() * ratio), std::lround(p.y() * ratio)};
}

bool FileDropForwarder::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ChildAdded: {
      QObject* child = static_cast<QChildEvent*>(event)->child();
      if (child->isWidgetType()) watch(child);
      return false;
    }
    case QEvent::DragEnter: {
      auto* e = static_cast<QDragEnterEvent*>(event);
      std::vector<std::string> paths = local_paths_of(e->mimeData());
      if (paths.empty()) return false;  // not a file drag: the page handles it itself
      dragging_ = true;
      e->setDropAction(Qt::CopyAction);
      e->accept();
      events_.emit_event(texts::kDragDropEvent, drag_drop_payload("enter", &paths, physical(watched, e->position())));
      return true;
    }
    case QEvent::DragMove: {
      if (!dragging_) return false;
      auto* e = static_cast<QDragMoveEvent*>(event);
      e->setDropAction(Qt::CopyAction);
      e->accept();
      events_.emit_event(texts::kDragDropEvent, drag_drop_payload("over", nullptr, physical(watched, e->position())));
      return true;
    }
    case QEvent::Drop: {
      if (!dragging_) return false;
      dragging_ = false;
      auto* e = static_cast<QDropEvent*>(event);
      std::vector<std::string> paths = local_paths_of(e->mimeData());
      e->setDropAction(Qt::CopyAction);
      e->accept();
      events_.emit_event(texts::kDragDropEvent, drag_drop_payload("drop", &paths, physical(watched, e->position())));
      return true;
    }
    case QEvent::DragLeave: {
      if (!dragging_) return false;
      dragging_ = false;
      events_.emit_event(texts::kDragDropEvent, drag_drop_payload("leave", nullptr, std::nullopt));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace nuvok
