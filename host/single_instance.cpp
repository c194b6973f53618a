#include "single_instance.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace kelvo::host {

namespace {

// The request's first word: the protocol and its version.
constexpr quint32 kMagic = 0x4B564331;  // "KVC1"
// The window's answer once it has the files.
constexpr char kTaken = 'y';
// A request is a handful of paths: anything larger is not one of ours.
constexpr qint64 kMaxRequest = 4 * 1024 * 1024;

}  // namespace

bool PeerIsSameUser(qintptr fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
         length == sizeof peer && peer.uid == geteuid();
}

QString SingleInstance::defaultSocketPath() {
  QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (folder.isEmpty() || !QDir(folder).exists()) {
    folder = QDir::tempPath();
  }
  return QDir(folder).filePath(QStringLiteral("kelvo-cipher-%1.socket").arg(geteuid()));
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), path_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
  if (server_ != nullptr) {
    server_->close();  // removes the socket file
  }
}

SingleInstance::Role SingleInstance::start(const QStringList& paths, app::FileDirection direction,
                                           int timeoutMs) {
  // Twice: a start at the same moment may have made the socket between our
  // attempt to reach it and our attempt to make it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    switch (send(paths, direction, timeoutMs)) {
      case Reply::Taken:
        return Role::HandedOver;
      case Reply::NoAnswer:
        return Role::Unanswered;
      case Reply::NoWindow:
        break;
    }
    if (listen()) {
      return Role::Listening;
    }
  }
  // Nobody answers on the socket that stands there: a window that has gone.
  QLocalServer::removeServer(path_);
  return listen() ? Role::Listening : Role::Alone;
}

bool SingleInstance::handOver(const QStringList& paths, app::FileDirection direction,
                              int timeoutMs) {
  return send(paths, direction, timeoutMs) == Reply::Taken;
}

SingleInstance::Reply SingleInstance::send(const QStringList& paths,
                                           app::FileDirection direction, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(path_);
  // Refused or not there: nothing listens. A socket of another user (in a
  // shared temporary folder) is no window of ours either.
  if (!socket.waitForConnected(timeoutMs) || !PeerIsSameUser(socket.socketDescriptor())) {
    return Reply::NoWindow;
  }
  QByteArray request;
  QDataStream out(&request, QIODevice::WriteOnly);
  out << kMagic << static_cast<qint32>(direction) << paths;
  QByteArray framed;
  QDataStream frame(&framed, QIODevice::WriteOnly);
  frame << request;
  socket.write(framed);
  if (!socket.waitForBytesWritten(timeoutMs)) {
    return Reply::NoAnswer;
  }
  while (socket.bytesAvailable() < 1) {
    if (!socket.waitForReadyRead(timeoutMs)) {
      return Reply::NoAnswer;
    }
  }
  char answer = 0;
  return socket.getChar(&answer) && answer == kTaken ? Reply::Taken : Reply::NoAnswer;
}

bool SingleInstance::listen() {
  auto* server = new QLocalServer(this);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(path_)) {
    delete server;
    return false;
  }
  // Only this user reads and writes it (the folder usually is private too).
  QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  server_ = server;
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::takeConnection);
  return true;
}

void SingleInstance::takeConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!PeerIsSameUser(socket->socketDescriptor())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
    readRequest(socket);
  }
}

void SingleInstance::readRequest(QLocalSocket* socket) {
  if (socket->bytesAvailable() > kMaxRequest) {
    socket->abort();
    return;
  }
  QDataStream in(socket);
  in.startTransaction();
  QByteArray request;
  in >> request;
  if (!in.commitTransaction()) {
    return;  // not all of it yet
  }
  QDataStream fields(request);
  quint32 magic = 0;
  qint32 direction = -1;
  QStringList paths;
  fields >> magic >> direction >> paths;
  if (fields.status() != QDataStream::Ok || magic != kMagic ||
      direction < static_cast<qint32>(app::FileDirection::ByName) ||
      direction > static_cast<qint32>(app::FileDirection::Decrypt)) {
    socket->abort();
    return;
  }
  socket->putChar(kTaken);
  socket->flush();
  emit received(paths, static_cast<app::FileDirection>(direction));
}

}  // namespace kelvo::host
