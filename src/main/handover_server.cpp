#include "main/handover_server.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QPointer>
#include <cstdio>
#include <memory>

#include "main/instance_lock.h"

namespace nuvok {

HandoverServer::HandoverServer(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &HandoverServer::on_new_connection);
}

bool HandoverServer::listen(const std::filesystem::path& socket_path) {
  QString path = QString::fromStdString(socket_path.string());
  QLocalServer::removeServer(path);
  if (!server_.listen(path)) {
    std::fprintf(stderr, "[nuvok] single instance: cannot listen on %s: %s\n", socket_path.c_str(),
                 server_.errorString().toUtf8().constData());
    return false;
  }
  return true;
}

void HandoverServer::on_new_connection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peer_is_same_user(static_cast<int>(socket->socketDescriptor()))) {
      socket->abort();
      continue;
    }
    auto buffer = std::make_shared<std::string>();
    auto done = std::make_shared<bool>(false);
    auto consume = [this, socket, buffer, done] {
      if (*done) return;
      QByteArray chunk = socket->readAll();
      buffer->append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
      DecodeResult r = decode_handover(*buffer);
      if (r.state == DecodeState::NeedMore) return;
      *done = true;
      QPointer<QLocalSocket> target(socket);
      auto answer = [target](char byte) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [target, byte] {
          if (!target) return;
          target->write(&byte, 1);
          target->flush();
          target->disconnectFromServer();
        }, Qt::QueuedConnection);
      };
      if (r.state == DecodeState::Done) {
        handler_(r.handover, [answer] { answer(kHandoverAck); });
        return;
      }
      // Never handled, so the later launch must not report it as handled.
      if (r.state == DecodeState::TooLarge) {
        std::fprintf(stderr,
                     "[nuvok] --send: refused a later launch's arguments: more than %zu arguments or %zu bytes "
                     "in one hand-over\n",
                     kMaxHandoverFields - 1, kMaxHandoverBytes);
      } else {
        std::fprintf(stderr, "[nuvok] single instance: refused a malformed hand-over\n");
      }
      answer(kHandoverRefused);
    };
    connect(socket, &QLocalSocket::readyRead, this, consume);
    if (socket->bytesAvailable() > 0) consume();
  }
}

}  // namespace nuvok
