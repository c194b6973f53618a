#include "screen_awake.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <optional>

namespace kelvo::app {
namespace {

QDBusMessage screenSaverCall(const QString& method) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                        QStringLiteral("/org/freedesktop/ScreenSaver"),
                                        QStringLiteral("org.freedesktop.ScreenSaver"), method);
}

// Whether the session bus may be asked at all: without an application
// object Qt would only warn about it.
bool sessionBusUsable() {
  return QCoreApplication::instance() != nullptr && QDBusConnection::sessionBus().isConnected();
}

// Fire and forget: nothing waits for the reply, and an error changes
// nothing.
void sendUnInhibit(uint cookie) {
  if (!sessionBusUsable()) {
    // The desktop drops the inhibitions of a client whose connection closed.
    return;
  }
  QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
  call << cookie;
  QDBusConnection::sessionBus().send(call);
}

}  // namespace

struct ScreenAwakeHold::State {
  bool released = false;
  std::optional<uint> cookie;
};

ScreenAwakeHold::ScreenAwakeHold() {
  if (!sessionBusUsable()) {
    return;
  }
  QDBusMessage inhibit = screenSaverCall(QStringLiteral("Inhibit"));
  inhibit << QStringLiteral("Kelvo Cipher")
          << QCoreApplication::translate("ScreenAwakeHold", "Выполняется шифрование файла");
  state_ = std::make_shared<State>();
  // The watcher deletes itself once the reply came; it holds the shared
  // state, so a hold already released gives the cookie back from here.
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(inhibit));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [state = state_](QDBusPendingCallWatcher* done) {
                     done->deleteLater();
                     // An error, no such service or a reply of another type
                     // all come as an error here.
                     const QDBusPendingReply<uint> reply = *done;
                     if (reply.isError()) {
                       return;
                     }
                     state->cookie = reply.value();
                     if (state->released) {
                       sendUnInhibit(*state->cookie);
                     }
                   });
}

ScreenAwakeHold::~ScreenAwakeHold() {
  release();
}

void ScreenAwakeHold::release() {
  if (!state_) {
    return;
  }
  state_->released = true;
  if (state_->cookie) {
    sendUnInhibit(*state_->cookie);
  }
  state_.reset();
}

}  // namespace kelvo::app
