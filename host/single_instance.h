// One window per user session. The first kelvo_cipher of a user listens on a
// local socket of that user (kelvo-cipher-<uid>.socket under
// XDG_RUNTIME_DIR, the temporary folder when that is not set; mode 0600);
// a later start connects to it, hands over its files and the direction
// asked for, and ends once the window has taken them. Either side talks only
// to a peer of its own user (the kernel's peer credentials of the socket).
// A socket left by a window that has gone (nothing listens on it any more)
// is removed and the new start listens in its place. A window that listens
// but does not answer in time (its event loop held up) keeps its socket: the
// new start gives up rather than open a second window on the token.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "opened_files.h"

class QLocalServer;
class QLocalSocket;

namespace kelvo::host {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // The socket of the user this process runs as.
  static QString defaultSocketPath();

  explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
  ~SingleInstance() override;

  enum class Role {
    HandedOver,  // a running window took the files: this start ends
    Listening,   // this start is the window; received() brings later starts' files
    Alone,       // no window listens and the socket cannot be made: run alone
    Unanswered,  // a window listens but did not take the files in time
  };
  // Hands the files to the running window, or else starts listening.
  // `timeoutMs` bounds each wait for a window that listens.
  Role start(const QStringList& paths, app::FileDirection direction, int timeoutMs = 5000);

  // Hands the files to the window listening on the socket: true once it
  // has confirmed them.
  bool handOver(const QStringList& paths, app::FileDirection direction, int timeoutMs);

  QString socketPath() const { return path_; }

 signals:
  // A later start's files (possibly none: it only asks for the window).
  void received(const QStringList& paths, kelvo::app::FileDirection direction);

 private:
  enum class Reply { Taken, NoWindow, NoAnswer };
  Reply send(const QStringList& paths, app::FileDirection direction, int timeoutMs);
  bool listen();
  void takeConnection();
  void readRequest(QLocalSocket* socket);

  QString path_;
  QLocalServer* server_ = nullptr;
};

// Whether the process at the other end of the connected local socket `fd`
// runs as the same user as this one.
bool PeerIsSameUser(qintptr fd);

}  // namespace kelvo::host
