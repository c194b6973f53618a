/*
 * Keeps one shared token client, connects and verifies it with the user's help, and reads the
 * group list through it. Clients are made over a wrapper around the host's messenger, which counts
 * the calls under way so that callers can tell how long the token has been quiet.
 * checkAndReconnectReader holds the connection logic: it reuses a live link, else connects in a
 * loop with cached passwords, and at last asks for the password. GetGroupList builds on it and
 * fills a process-wide list, which is emptied after a password was entered. Small helpers for byte
 * lists follow at the end.
 */
#include "card_utils.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <vector>

#include <atomic>
#include <chrono>
#include <utility>

#include "card_wire/plugin_channel.h"
#include "channel/method_call_awaiter.h"
#include "channel/method_channel.h"
#include "message_dialog.h"
#include "password_dialog.h"
#include "token_status.h"

namespace kelvo::app {
namespace {

using client::CardWire;

constexpr int kCodeOtherToken = CardWire::kOtherTokenAttached;  // 141
constexpr int kCodeSeveralTokens = 124;
// Another program keeps the token for longer than a connect waits.
constexpr int kCodeTokenBusy = 130;
// Tells a refused password from other failures: it ends the connect loop and leads to the password
// dialog.
constexpr int kCodeWrongPassword = 107;

// The host's messenger, seen through a count of the calls under way (calls
// and replies may come from any thread).
class CountingMessenger final : public channel::BinaryMessenger {
 public:
  // The inner messenger is not owned and must outlive this object.
  explicit CountingMessenger(channel::BinaryMessenger* inner) : inner_(inner) {}

  void SetHandler(const std::string& channel, Handler handler) override {
    inner_->SetHandler(channel, std::move(handler));
  }
  void Send(const std::string& channel, channel::Message message, Reply on_reply) override {
    // Counted before the call goes out, so that a reply arriving at once cannot take the count
    // below zero. The reply captures this object, which therefore has to live until the last reply
    // is in.
    ++inFlight_;
    inner_->Send(channel, std::move(message),
                 [this, on_reply = std::move(on_reply)](channel::Message reply) {
                   // The time is stored before the count drops, so a thread that sees no calls
                   // under way also sees the time of this reply. The caller's handler runs last,
                   // and a call it makes is counted anew.
                   lastReply_ = now();
                   --inFlight_;
                   if (on_reply) {
                     on_reply(std::move(reply));
                   }
                 });
  }
  // Milliseconds since the last reply, with 0 reserved for "a call is under way". A reply at 5000
  // read at 5250 gives 250; read at 5000 it gives 1, not 0.
  qint64 quietFor() const {
    return inFlight_ > 0 ? 0 : std::max<qint64>(1, now() - lastReply_.load());
  }
  channel::BinaryMessenger* inner() const { return inner_; }

 private:
  static qint64 now() {
    // The steady clock does not jump when the system time is changed.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  channel::BinaryMessenger* inner_;
  std::atomic<int> inFlight_{0};
  std::atomic<qint64> lastReply_{0};
};

// Points to the counter that counting() owns, or is null while no messenger is set.
channel::BinaryMessenger* messenger_ = nullptr;
std::unique_ptr<CountingMessenger>& counting() {
  static std::unique_ptr<CountingMessenger> value;
  return value;
}
client::CardWireEnvironment& environment() {
  static client::CardWireEnvironment value;
  return value;
}
// The shared client, empty until cardWire or renewCardWire makes one.
std::shared_ptr<CardWire>& current() {
  static std::shared_ptr<CardWire> value;
  return value;
}

// The messages of the connection and the group list, in the interface's
// language (each dialog is made when it shows).
QString text(const char* source) {
  // Translates at the moment of the call. The context must equal the one in the QT_TRANSLATE_NOOP
  // marks, which only mark the texts for extraction.
  return QCoreApplication::translate("kelvo::app::CardUtils", source);
}
QString errorTitle() {
  return text(QT_TRANSLATE_NOOP("kelvo::app::CardUtils", "Ошибка"));
}
QString okText() {
  return text(QT_TRANSLATE_NOOP("kelvo::app::CardUtils", "ОК"));
}
QString cancelText() {
  return text(QT_TRANSLATE_NOOP("kelvo::app::CardUtils", "Отмена"));
}

// Picks the advice that fits the failure code; a code without a case of its own gets the general
// message.
QString reconnectMessage(qint64 code) {
  if (code == kCodeOtherToken) {
    return text(QT_TRANSLATE_NOOP(
        "kelvo::app::CardUtils",
        "Не то устройство КЕЛВО. \r\nПодключите устройство КЕЛВО, с которым работали, и нажмите "
        "кнопку 'ОК'"));
  }
  if (code == kCodeSeveralTokens) {
    return text(QT_TRANSLATE_NOOP(
        "kelvo::app::CardUtils",
        "Подключено более одного устройства КЕЛВО. \r\nПодключите ровно одно устройство КЕЛВО и "
        "нажмите кнопку 'ОК'"));
  }
  if (code == kCodeTokenBusy) {
    return text(QT_TRANSLATE_NOOP(
        "kelvo::app::CardUtils",
        "Носитель занят другой программой. \r\nДождитесь окончания её работы и нажмите кнопку "
        "'ОК'"));
  }
  return text(QT_TRANSLATE_NOOP(
      "kelvo::app::CardUtils",
      "Не удалось соединиться с устройством Келво. \r\nПодключите устройство КЕЛВО и нажмите "
      "кнопку 'ОК'"));
}

// Asks the token whether the password is already verified in this link.
QCoro::Task<qint64> askVerified(std::shared_ptr<CardWire> wire, bool is_note) {
  // The client is passed by value, so the suspended coroutine keeps it alive even if
  // releaseCardWire drops the shared one meanwhile.
  if (is_note) {
    co_return co_await wire->readerVerifyNotePas(QString());
  }
  co_return co_await wire->readerVerifyPin(QString());
}

// Verifies the cached value.
QCoro::Task<qint64> verifyCached(std::shared_ptr<CardWire> wire, bool is_note) {
  // The password stays empty here too; the second argument is what sets this call apart from
  // askVerified.
  if (is_note) {
    co_return co_await wire->readerVerifyNotePas(QString(), true);
  }
  co_return co_await wire->readerVerifyPin(QString(), true);
}

bool isCached(const CardWire& wire, bool is_note) {
  return is_note ? wire.isPinNoteCached() : wire.isPinCached();
}

}  // namespace

// Wraps the host's messenger in a new counter. The shared client is left as it is, so
// renewCardWire has to follow if it should use the new messenger. Null only detaches: the counter
// stays, and clients already made over it keep working with it.
void setPluginMessenger(channel::BinaryMessenger* messenger) {
  if (messenger == nullptr) {
    messenger_ = nullptr;
    return;
  }
  // The previous counter stays alive: a client made over it may still be
  // around (replies of calls already sent are counted there).
  static std::vector<std::unique_ptr<CountingMessenger>> retired;
  if (counting()) {
    // Only the owning pointer moves, not the counter, so addresses held by clients and pending
    // replies stay valid.
    retired.push_back(std::move(counting()));
  }
  counting() = std::make_unique<CountingMessenger>(messenger);
  messenger_ = counting().get();
}

// Without a counter no call can be under way, so the answer is 1 rather than the 0 that means
// busy.
qint64 tokenCallsQuietFor() {
  const auto* counter = dynamic_cast<const CountingMessenger*>(messenger_);
  return counter != nullptr ? counter->quietFor() : 1;
}

channel::BinaryMessenger* pluginMessenger() {
  return messenger_;
}

QCoro::Task<void> awaitEarlierTokenCalls() {
  channel::BinaryMessenger* messenger = pluginMessenger();
  if (messenger == nullptr) {
    co_return;
  }
  // The answer is dropped, as only the waiting counts: once this reply is in, earlier calls are
  // done, provided the plugin answers in the order of sending.
  co_await channel::AwaitMethodCall(channel::MethodChannel(messenger, kPluginChannelName),
                                    "GetError", channel::Value());
}

// The value is read when a client is made, so set it before the first cardWire call or renew the
// client afterwards.
void setCardWireEnvironment(client::CardWireEnvironment value) {
  environment() = std::move(value);
}

std::shared_ptr<CardWire> cardWire() {
  if (!current()) {
    renewCardWire();
  }
  return current();
}

// Work that already holds the previous client goes on with it; only later cardWire calls get the
// new one.
void renewCardWire() {
  current() = CardWire::create(messenger_, environment());
}

// Makes a separate client and leaves the shared one untouched.
std::shared_ptr<CardWire> newCardWire() {
  return CardWire::create(messenger_, environment());
}

// Drops only the shared reference: a running coroutine with its own keeps the client until it
// ends, and the next cardWire call makes a new one.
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

// Returns true once the token is connected and, with askPin, verified. A live and verified link is
// used as it is. Otherwise the loop connects and tries cached passwords, with a dialog between
// attempts, and the code after it asks for a password. False means that the user cancelled, the
// attempts ran out, the password dialog failed or the context widget is gone.
QCoro::Task<bool> checkAndReconnectReader(QWidget* context, bool askPin, bool cachedReader,
                                          bool is_note) {
  // The widget may be destroyed during any wait; the guard then turns null and is tested before
  // more is done for it.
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
    // Connected but not verified: the link is closed so that the loop starts from a fresh
    // connection.
    co_await wire->readerDisconnect();
  }

  bool askUser = false;
  // Success and cancelling return from inside. The loop is left only with askUser set, so the code
  // after it always means that a password is needed.
  while (!askUser) {
    if (guard.isNull()) {
      co_return false;
    }
    // Failed connects and failed verifications share this limit, since each round counts one
    // attempt before connecting.
    if (attempts >= kMaxConnectAttempts) {
      co_await MessageDialog::show(
          guard, errorTitle(),
          text(QT_TRANSLATE_NOOP("kelvo::app::CardUtils",
                                 "Не удалось соединиться с устройством КЕЛВО. \r\nПревышено "
                                 "максимальное количество попыток присоединения. Попробуйте "
                                 "перезапустить приложение.")),
          okText());
      co_return false;
    }
    ++attempts;
    const qint64 connected = co_await wire->readerConnect(guard, cachedReader);
    if (guard.isNull()) {
      co_return false;
    }
    if (connected != 0) {
      co_await wire->readerDisconnect();
      if (guard.isNull()) {
        co_return false;
      }
      const QString answer = co_await MessageDialog::show(
          guard, errorTitle(), reconnectMessage(connected), okText(), cancelText());
      if (answer != kResultOk) {
        co_return false;
      }
      // OK in the dialog starts the next round, which counts as another attempt.
      continue;
    }
    TokenStatus::instance().sessionConnected();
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
    // Nothing cached for the wanted password, so only the user can supply it. If the PIN step
    // above failed, this is skipped and its code is judged below.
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
    // The same cached value would be refused again, so the user is asked instead of trying once
    // more.
    if (verified == kCodeWrongPassword) {
      askUser = true;
      break;
    }
    co_await wire->readerDisconnect();
    if (guard.isNull()) {
      co_return false;
    }
    const QString answer = co_await MessageDialog::show(
        guard, errorTitle(),
        text(QT_TRANSLATE_NOOP("kelvo::app::CardUtils",
                               "Не удалось соединиться с устройством КЕЛВО. \r\nПодключите "
                               "устройство КЕЛВО и нажмите кнопку 'ОК'")),
        okText(), cancelText());
    if (answer != kResultOk) {
      co_return false;
    }
  }

  co_await wire->readerDisconnect();
  if (guard.isNull()) {
    co_return false;
  }
  const bool ok =
      co_await showPinValidate(guard, is_note ? PasMode::ModePasNote : PasMode::ModePIN, false);
  // After a new password the cached groups are dropped, so that GetGroupList reads them from the
  // token again.
  if (ok) {
    ClearGroupList();
  }
  co_return ok;
}

// Restores verification without any dialog or reconnect: it asks the token first and uses the
// cached value only if needed. For the notepad password it first calls itself once for the PIN and
// gives up if that fails.
QCoro::Task<bool> verifyPin(bool is_note) {
  const std::shared_ptr<CardWire> wire = cardWire();
  // Where the notepad password is wanted, the access policy wants the PIN
  // as well: after a reconnect both must be verified again.
  if (is_note) {
    const bool pin = co_await verifyPin(false);
    if (!pin) {
      co_return false;
    }
  }
  const qint64 verified = co_await askVerified(wire, is_note);
  if (verified == 0) {
    co_return true;
  }
  // With nothing cached there is nothing to try, and the caller learns that the password is still
  // missing.
  if (!isCached(*wire, is_note)) {
    co_return false;
  }
  const qint64 cached = co_await verifyCached(wire, is_note);
  co_return cached == 0;
}

// The first character is a flag and the rest is the name: code 1 followed by "Sales" gives an
// administrator record named "Sales". The flag is the character with code 1, not the digit "1",
// whose code is 49. An empty entry gives a default record.
GroupRecord groupRecordFromEntry(const QString& entry) {
  GroupRecord record;
  if (entry.isEmpty()) {
    return record;
  }
  record.isAdmin = entry.at(0).unicode() == 1;
  record.name = entry.mid(1);
  return record;
}

// Fills the shared list if it is empty. Each way out closes the link first, also after a failure,
// and messages appear only while the context widget exists.
QCoro::Task<void> GetGroupList(QWidget* context) {
  const QPointer<QWidget> guard(context);
  const std::shared_ptr<CardWire> wire = cardWire();
  const bool ready = co_await checkAndReconnectReader(context);
  if (!ready) {
    if (guard) {
      co_await MessageDialog::show(
          guard, errorTitle(),
          text(QT_TRANSLATE_NOOP("kelvo::app::CardUtils",
                                 "Не удалось соединиться с устройством КЕЛВО и считать "
                                 "список групп. \r\nПопробуйте перезапустить приложение.")),
          okText());
    }
    co_await wire->readerDisconnect();
    co_return;
  }
  // Tested after the connection step, because a password entered there empties the list and calls
  // for a new reading.
  if (!groupList().isEmpty()) {
    co_await wire->readerDisconnect();
    co_return;
  }
  const QStringList list = co_await wire->readerGetGroupList();
  groupList().clear();
  // An empty answer may mean a failure or a token without groups; the error text decides, and "OK"
  // leaves the list empty without a message.
  if (list.isEmpty()) {
    const QString error = co_await wire->readerGetError();
    if (error != QStringLiteral("OK")) {
      if (guard) {
        co_await MessageDialog::show(
            guard, errorTitle(),
            text(QT_TRANSLATE_NOOP("kelvo::app::CardUtils",
                                   "Не удалось считать список групп. \r\n%1"))
                .arg(error),
            okText());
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

// High byte first: 300 is 0x012C and gives {1, 44}. Bits above the lower 16 are dropped, so 65537
// gives {0, 1}.
QList<int> Int16ToArray(int value) {
  return {(value >> 8) & 0xFF, value & 0xFF};
}

// Four bytes, highest first: 70000 is 0x00011170 and gives {0, 1, 17, 112}.
QList<int> Int32ToArray(qint64 value) {
  return {static_cast<int>((value >> 24) & 0xFF), static_cast<int>((value >> 16) & 0xFF),
          static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF)};
}

// Reverses Int16ToArray for 0 to 65535: {1, 44} gives 256 + 44 = 300. Missing elements count as 0,
// so {5} gives 1280 and an empty list 0. The result is unsigned: {255, 255} gives 65535, not -1.
int ArrayToInt16(const QList<int>& array) {
  return array.value(0) << 8 | array.value(1);
}

void AddArray(QList<int>& list, const QList<int>& more) {
  list.append(more);
}

// Overwrites in place and never makes dst longer; what falls outside is left out. With four
// elements in dst and {7, 8, 9} as src, offset 2 writes 7 and 8 to the last two places, and offset
// -1 writes 8 and 9 to the first two.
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
    // data() detaches a shared array first, so only this array's own buffer is zeroed; another
    // QByteArray that shared the data keeps its bytes.
    volatile char* data = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
      data[i] = 0;
    }
  }
  // Comes after the loop, which needs the old size and buffer.
  bytes.clear();
}

}  // namespace kelvo::app
