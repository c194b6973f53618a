// What the window shows about the attached token: the readers as PC/SC
// reports them (handed over by the host's reader watch, which only ever
// asks the readers' states and never sends the token a command) and the
// token's identity (serial number, version, whether the PUK is still the
// factory one), read through the plug-in channel once per insertion,
// between the application's own operations.
#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace kelvo::app {

// One reader and whether a card is in it.
struct ReaderState {
  QString name;
  bool present = false;
  bool operator==(const ReaderState&) const = default;
};

// The token's identity as the plug-in reports it.
struct TokenIdentity {
  QString serial;
  int version = 0;
  bool defaultPuk = false;
  bool operator==(const TokenIdentity&) const = default;
};

class TokenStatus : public QObject {
  Q_OBJECT
 public:
  static TokenStatus& instance();

  // The readers now (called on the main thread; the watch posts them). A
  // token gone is taken as removed only once it has stayed away for a
  // moment: a reset of the card (every connection makes one) can show as
  // a short absence, which must not count as a new insertion.
  void setReaders(const QList<ReaderState>& readers);
  // Whether a reader watch reports at all (without one the status says
  // nothing rather than a guess).
  bool watched() const { return watched_; }

  // The reader holding the only token, empty when none or several.
  QString readerName() const;
  int tokenCount() const;
  // The identity of the only token, once read.
  const std::optional<TokenIdentity>& identity() const { return identity_; }

  // The status line: "Носитель не подключён", or the reader with the
  // token's serial number and version and the factory-PUK warning.
  QString line() const;
  // The identity part alone ("Серийный номер …, версия …"), empty while
  // not known.
  QString identityText() const;

  // The application's own client has connected to the token (the start of
  // a session): while this token stays in, its identity is asked through
  // that client, never by a connection of another client, whose reset of
  // the token would undo what the session verified.
  void sessionConnected();

  // How long the plug-in channel must have been quiet before the identity
  // is asked (tests shorten it).
  void setQuietTime(int ms) { quietMs_ = ms; }

 signals:
  void changed();

 private:
  TokenStatus();
  void tryReadIdentity();
  void apply(const QList<ReaderState>& readers);
  QCoro::Task<void> readIdentity(quint64 insertion);

  QList<ReaderState> readers_;
  // The latest report, while a removal in it waits out its moment.
  QList<ReaderState> reported_;
  QTimer removal_;
  bool watched_ = false;
  std::optional<TokenIdentity> identity_;
  // Counts the insertions: a reading started for an earlier one is
  // dropped.
  quint64 insertion_ = 0;
  bool reading_ = false;
  // The insertion during which the application's session connected.
  std::optional<quint64> sessionInsertion_;
  int quietMs_ = 700;
  QTimer retry_;
};

}  // namespace kelvo::app
