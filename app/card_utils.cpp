/*
 * Keeps the process-wide token client and group cache, and runs the coroutines that bring a token
 * session to a usable state. cardWire creates the client on demand from the messenger and
 * environment stored at that moment, so later changes to them reach only new clients.
 * checkAndReconnectReader tests the present link, then loops through connecting and verifying
 * cached passwords, with dialogs between attempts, and asks the user when no cached value serves.
 * GetGroupList relies on that guard before reading groups, while verifyPin checks without dialogs
 * or reconnecting. Small byte and list helpers complete the set.
 */
#include "card_utils.h"

#include <QPointer>
#include <QWidget>

#include <utility>

#include "card_wire/plugin_channel.h"
#include "channel/method_call_awaiter.h"
#include "channel/method_channel.h"
#include "message_dialog.h"
#include "password_dialog.h"

namespace kelvo::app {
namespace {

using client::CardWire;

constexpr int kCodeOtherToken = CardWire::kOtherTokenAttached;  // 141
constexpr int kCodeSeveralTokens = 124;
constexpr int kCodeWrongPassword = 107;

channel::BinaryMessenger* messenger_ = nullptr;
client::CardWireEnvironment& environment() {
  static client::CardWireEnvironment value;
  return value;
}
std::shared_ptr<CardWire>& current() {
  static std::shared_ptr<CardWire> value;
  return value;
}

const QString kError = QStringLiteral("Ошибка");
const QString kOk = QStringLiteral("ОК");
const QString kCancel = QStringLiteral("Отмена");

QString reconnectMessage(qint64 code) {
  if (code == kCodeOtherToken) {
    return QStringLiteral(
        "Не то устройство КЕЛВО. \r\nПодключите устройство КЕЛВО, с которым работали, и нажмите "
        "кнопку 'ОК'");
  }
  if (code == kCodeSeveralTokens) {
    return QStringLiteral(
        "Подключено более одного устройства КЕЛВО. \r\nПодключите ровно одно устройство КЕЛВО и "
        "нажмите кнопку 'ОК'");
  }
  return QStringLiteral(
      "Не удалось соединиться с устройством Келво. \r\nПодключите устройство КЕЛВО и нажмите "
      "кнопку 'ОК'");
}

// Asks the token whether the password is already verified in this link.
QCoro::Task<qint64> askVerified(std::shared_ptr<CardWire> wire, bool is_note) {
  // The client pointer is taken by value, so the coroutine frame keeps the client alive while
  // suspended.
  if (is_note) {
    co_return co_await wire->readerVerifyNotePas(QString());
  }
  co_return co_await wire->readerVerifyPin(QString());
}

// Verifies the cached value.
QCoro::Task<qint64> verifyCached(std::shared_ptr<CardWire> wire, bool is_note) {
  if (is_note) {
    co_return co_await wire->readerVerifyNotePas(QString(), true);
  }
  co_return co_await wire->readerVerifyPin(QString(), true);
}

bool isCached(const CardWire& wire, bool is_note) {
  return is_note ? wire.isPinNoteCached() : wire.isPinCached();
}

}  // namespace

void setPluginMessenger(channel::BinaryMessenger* messenger) {
  messenger_ = messenger;
}

channel::BinaryMessenger* pluginMessenger() {
  return messenger_;
}

QCoro::Task<void> awaitEarlierTokenCalls() {
  channel::BinaryMessenger* messenger = pluginMessenger();
  if (messenger == nullptr) {
    co_return;
  }
  co_await channel::AwaitMethodCall(channel::MethodChannel(messenger, kPluginChannelName),
                                    "GetError", channel::Value());
}

void setCardWireEnvironment(client::CardWireEnvironment value) {
  environment() = std::move(value);
}

std::shared_ptr<CardWire> cardWire() {
  if (!current()) {
    renewCardWire();
  }
  return current();
}

void renewCardWire() {
  current() = CardWire::create(messenger_, environment());
}

std::shared_ptr<CardWire> newCardWire() {
  return CardWire::create(messenger_, environment());
}

// A later cardWire() call would create a new client, so this belongs after the last use.
void releaseCardWire() {
  current().reset();
}

QList<GroupRecord>& groupList() {
  static QList<GroupRecord> list;
  return list;
}

void ClearGroupList() {
  groupList().clear();
}

QCoro::Task<bool> checkAndReconnectReader(QWidget* context, bool askPin, bool cachedReader,
                                          bool is_note) {
  // Becomes null when the widget is destroyed during a suspension, so it is tested again before
  // being used for a connection or dialog.
  const QPointer<QWidget> guard(context);
  const std::shared_ptr<CardWire> wire = cardWire();
  int attempts = 0;

  const qint64 checked = co_await wire->readerCheck();
  if (checked == 0) {
    if (!askPin) {
      co_return true;
    }
    const qint64 verified = co_await askVerified(wire, is_note);
    if (verified == 0) {
      co_return true;
    }
    co_await wire->readerDisconnect();
  }

  bool askUser = false;
  while (!askUser) {
    if (guard.isNull()) {
      co_return false;
    }
    // The count covers every round of this call: the 50th connection is still tried, and the next
    // round ends here.
    if (attempts >= kMaxConnectAttempts) {
      co_await MessageDialog::show(
          guard, kError,
          QStringLiteral("Не удалось соединиться с устройством КЕЛВО. \r\nПревышено максимальное "
                         "количество попыток присоединения. Попробуйте перезапустить приложение."),
          kOk);
      co_return false;
    }
    ++attempts;
    const qint64 connected = co_await wire->readerConnect(guard, cachedReader);
    if (guard.isNull()) {
      co_return false;
    }
    if (connected != 0) {
      // The failed link is closed before the dialog, so OK leads to a fresh connection attempt;
      // any other answer gives up.
      co_await wire->readerDisconnect();
      if (guard.isNull()) {
        co_return false;
      }
      const QString answer =
          co_await MessageDialog::show(guard, kError, reconnectMessage(connected), kOk, kCancel);
      if (answer != kResultOk) {
        co_return false;
      }
      continue;
    }
    if (!askPin) {
      co_return true;
    }
    // A new connection ends every verification. Where the token wants the
    // notepad password, its access policy may want the PIN as well: the
    // cached PIN goes first, so that the notepad password (cached or asked)
    // completes the access.
    qint64 verified = 0;
    if (is_note && wire->isPinCached()) {
      verified = co_await verifyCached(wire, false);
    }
    if (verified == 0 && !isCached(*wire, is_note)) {
      askUser = true;
      break;
    }
    if (verified == 0) {
      verified = co_await verifyCached(wire, is_note);
    }
    if (verified == 0) {
      co_return true;
    }
    // Reconnecting cannot mend a refused password, so this code goes to the user; other failures
    // offer another round.
    if (verified == kCodeWrongPassword) {
      askUser = true;
      break;
    }
    co_await wire->readerDisconnect();
    if (guard.isNull()) {
      co_return false;
    }
    const QString answer = co_await MessageDialog::show(
        guard, kError,
        QStringLiteral("Не удалось соединиться с устройством КЕЛВО. \r\nПодключите устройство "
                       "КЕЛВО и нажмите кнопку 'ОК'"),
        kOk, kCancel);
    if (answer != kResultOk) {
      co_return false;
    }
  }

  // Reached only through the two breaks above, when there is no cached value or one was refused.
  co_await wire->readerDisconnect();
  if (guard.isNull()) {
    co_return false;
  }
  const bool ok =
      co_await showPinValidate(guard, is_note ? PasMode::ModePasNote : PasMode::ModePIN, false);
  if (ok) {
    // A password typed by the user drops the cached groups, so the next GetGroupList reads them
    // from the token.
    ClearGroupList();
  }
  co_return ok;
}

QCoro::Task<bool> verifyPin(bool is_note) {
  const std::shared_ptr<CardWire> wire = cardWire();
  // Where the notepad password is wanted, the access policy wants the PIN
  // as well: after a reconnect both must be verified again.
  if (is_note) {
    // Recurses once at most, since the inner call passes false; a failed PIN ends the check before
    // the notepad password is tried.
    const bool pin = co_await verifyPin(false);
    if (!pin) {
      co_return false;
    }
  }
  const qint64 verified = co_await askVerified(wire, is_note);
  if (verified == 0) {
    co_return true;
  }
  if (!isCached(*wire, is_note)) {
    co_return false;
  }
  const qint64 cached = co_await verifyCached(wire, is_note);
  co_return cached == 0;
}

// The first character is a flag and never part of the name: code 1 followed by Ops gives an
// administrator group Ops, code 2 followed by Ops a plain one.
GroupRecord groupRecordFromEntry(const QString& entry) {
  GroupRecord record;
  if (entry.isEmpty()) {
    return record;
  }
  record.isAdmin = entry.at(0).unicode() == 1;
  record.name = entry.mid(1);
  return record;
}

QCoro::Task<void> GetGroupList(QWidget* context) {
  const QPointer<QWidget> guard(context);
  const std::shared_ptr<CardWire> wire = cardWire();
  const bool ready = co_await checkAndReconnectReader(context);
  if (!ready) {
    if (guard) {
      co_await MessageDialog::show(guard, kError,
                                   QStringLiteral("Не удалось соединиться с устройством КЕЛВО и "
                                                  "считать список групп. \r\nПопробуйте "
                                                  "перезапустить приложение."),
                                   kOk);
    }
    co_await wire->readerDisconnect();
    co_return;
  }
  // Tested after the guard, which may have just emptied the cache when the user entered a
  // password.
  if (!groupList().isEmpty()) {
    co_await wire->readerDisconnect();
    co_return;
  }
  const QStringList list = co_await wire->readerGetGroupList();
  groupList().clear();
  // An empty list is ambiguous, so the error text decides: OK means the token has no groups, and
  // anything else is treated as a failure.
  if (list.isEmpty()) {
    const QString text = co_await wire->readerGetError();
    if (text != QStringLiteral("OK")) {
      if (guard) {
        co_await MessageDialog::show(
            guard, kError, QStringLiteral("Не удалось считать список групп. \r\n") + text, kOk);
      }
      co_await wire->readerDisconnect();
      co_return;
    }
  }
  for (const QString& entry : list) {
    groupList().append(groupRecordFromEntry(entry));
  }
  co_await wire->readerDisconnect();
}

// 0x1234 gives {18, 52}; bits above the low sixteen are dropped.
QList<int> Int16ToArray(int value) {
  return {(value >> 8) & 0xFF, value & 0xFF};
}

QList<int> Int32ToArray(qint64 value) {
  return {static_cast<int>((value >> 24) & 0xFF), static_cast<int>((value >> 16) & 0xFF),
          static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF)};
}

// value() yields 0 for a missing element, so {18} gives 4608 and an empty list 0; {255, 255} gives
// 65535, not a negative number.
int ArrayToInt16(const QList<int>& array) {
  return array.value(0) << 8 | array.value(1);
}

void AddArray(QList<int>& list, const QList<int>& more) {
  list.append(more);
}

// Never grows dst; what falls outside is skipped. With four elements in dst and offset 2, three
// source values fill positions 2 and 3 and the third is dropped.
void CopyArray(QList<int>& dst, const QList<int>& src, int offset) {
  for (qsizetype i = 0; i < src.size() && offset + i < dst.size(); ++i) {
    if (offset + i >= 0) {
      dst[offset + i] = src[i];
    }
  }
}

void wipeBytes(QByteArray& bytes) {
  // Volatile stores, so that the compiler keeps them.
  if (!bytes.isEmpty()) {
    volatile char* data = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
      data[i] = 0;
    }
  }
  // Comes last, since clearing first would release the buffer before its bytes were overwritten.
  bytes.clear();
}

}  // namespace kelvo::app
