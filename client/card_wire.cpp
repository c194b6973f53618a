/*
 * Carries out token operations as coroutines that send named method calls over one platform
 * channel and turn the replies into codes, texts and lists. Most go through call(), often by way
 * of callCode() or callText(). They share result_ and errorMessage_: -1 marks a failure on this
 * side, whose text readerGetError() returns as it stands, while other codes make it ask the native
 * side. The outcome must therefore be read before the next operation replaces it. readerConnect()
 * comes first, since it sets the serial that PIN caching compares and the version that several
 * commands send.
 */
#include "card_wire.h"

#include <qcoro/qcorotimer.h>

#include <QCoreApplication>

#include <coroutine>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <utility>
#include <variant>

#include "card_wire/plugin_channel.h"
#include "channel/method_call_awaiter.h"
#include "channel/wipe.h"
#include "token_texts.h"

namespace kelvo::client {
namespace {

using channel::MethodError;
using channel::MethodNotImplemented;
using channel::MethodReply;
using channel::MethodSuccess;
using channel::Value;

// The client's own texts, in the interface language.
constexpr char kContext[] = "CardWire";
// Only marked for translation here; call() looks it up at run time under kContext, which has to
// stay equal to the context named in the macro. %1 is the operation's name, %2 the channel error.
constexpr char kGuardText[] =
    QT_TRANSLATE_NOOP("CardWire", "Ошибка вызова нативной функции %1: %2.");
constexpr char kDecryptMesText[] =
    QT_TRANSLATE_NOOP("CardWire", "Ошибка вызова функции DecryptMes: %1.");
// Assumed by readerCreateNote() without asking the token again.
constexpr int kVersionAfterCreateNote = 4;
// readerConnect() refuses a serial of another length, an empty one included.
constexpr int kSerialLength = 14;
constexpr auto kFailedConnectWait = std::chrono::seconds(1);
// Passed before the first poll, after the prompt was opened.
constexpr auto kNfcPollDelay = std::chrono::milliseconds(200);
constexpr int kNfcPollTimeoutMs = 20000;

// The same for bytes that held a secret (a text's UTF-8 form, a file block).
// The channel's wipe overwrites a word at a time: a 10 MiB block goes in a
// fraction of a millisecond instead of several.
void wipe(QByteArray& bytes) {
  // Only a buffer with no other owner is overwritten. On a shared one data() would first make a
  // private copy, and the wipe would hit that copy while the original stayed; here the reference
  // is merely dropped.
  if (bytes.isDetached()) {
    kelvo::channel::WipeBytes(bytes.data(), static_cast<std::size_t>(bytes.size()));
  }
  bytes.clear();
}

// A text argument in UTF-8. The intermediate encoding is wiped, since texts
// here are often secrets.
Value text(const QString& value) {
  QByteArray utf8 = value.toUtf8();
  Value result(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  wipe(utf8);
  return result;
}

// Copied as bytes, not character by character (a file block is 10 MiB).
Value bytes(const QByteArray& value) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(value.constData());
  return Value(Value::Bytes(data, data + value.size()));
}

Value integer(int value) {
  return Value(static_cast<std::int32_t>(value));
}

// An argument map in the order the keys are added.
class Args {
 public:
  // Works on a temporary only, so a chain such as Args().add(...).add(...) hands the same map
  // along until the conversion to Value moves it out.
  Args&& add(const char* key, Value value) && {
    // Appended without a look-up: a key added twice would stand in the map twice.
    map_.emplace_back(Value(key), std::move(value));
    return std::move(*this);
  }
  operator Value() && { return Value(std::move(map_)); }  // NOLINT: builder

 private:
  Value::Map map_;
};

// A result code; a reply of another kind is a client-side failure.
qint64 codeOf(const Value& value) {
  // The -1 is the same code call() sets for an error reply, so readerGetError() answers both from
  // errorMessage_.
  const auto code = value.as_integer();
  return code ? *code : -1;
}

// A reply that is no string gives an empty text, which callText() treats like an empty answer.
QString textOf(const Value& value) {
  const std::string* utf8 = value.as_string();
  return utf8 != nullptr ? QString::fromUtf8(utf8->data(), static_cast<qsizetype>(utf8->size()))
                         : QString();
}

// The text of a channel error: its message, or its code when it has none.
QString messageOf(const MethodError& error) {
  return QString::fromStdString(error.message.value_or(error.code));
}

}  // namespace

// The text names both the method and the channel; readerDecryptMes() also builds this object just
// to take that text.
MissingPluginError::MissingPluginError(const std::string& method, const std::string& channel)
    : std::runtime_error("No implementation found for method " + method + " on channel " + channel),
      method_(method) {}

CardWire::CardWire(channel::BinaryMessenger* messenger, Environment environment)
    : channel_(messenger, kPluginChannelName), environment_(std::move(environment)) {}

// Restores a state saved by toJson(). Missing keys give empty texts, version 0 and isNFC false; a
// missing result becomes -1, so that a state with no recorded outcome does not read as success.
CardWire::CardWire(channel::BinaryMessenger* messenger, const QVariantMap& json,
                   Environment environment)
    : CardWire(messenger, std::move(environment)) {
  cachedPas_ = json.value(kCachedPasKey).toString();
  cachedNotePas_ = json.value(kCachedNotePasKey).toString();
  lastCachedCardSn_ = json.value(kLastCachedCardSnKey).toString();
  currentCardSn_ = json.value(kCurrentCardSnKey).toString();
  currentCardVer_ = json.value(kCurrentCardVerKey).toInt();
  errorMessage_ = json.value(kErrorMessageKey).toString();
  result_ = json.value(kResultKey, -1).toLongLong();
  isNFC_ = json.value(kIsNfcKey).toBool();
}

// The object is created under shared ownership, and the operations hold the pointer from
// keepAlive() in their coroutine frames until they finish.
std::shared_ptr<CardWire> CardWire::create(channel::BinaryMessenger* messenger,
                                           Environment environment) {
  return std::make_shared<CardWire>(messenger, std::move(environment));
}

std::shared_ptr<CardWire> CardWire::create(channel::BinaryMessenger* messenger,
                                           const QVariantMap& json, Environment environment) {
  return std::make_shared<CardWire>(messenger, json, std::move(environment));
}

// The two cached secrets live as long as the object unless replaced, so this is where the last of
// them are wiped.
CardWire::~CardWire() {
  wipeText(cachedPas_);
  wipeText(cachedNotePas_);
}

// Uses the same keys as the constructor that takes a map, so a state survives the round trip. The
// messenger and the environment are not part of it and have to be supplied again.
QVariantMap CardWire::toJson() const {
  return {
      {kCachedPasKey, cachedPas_},
      {kCachedNotePasKey, cachedNotePas_},
      {kLastCachedCardSnKey, lastCachedCardSn_},
      {kCurrentCardSnKey, currentCardSn_},
      {kCurrentCardVerKey, currentCardVer_},
      {kErrorMessageKey, errorMessage_},
      {kResultKey, result_},
      {kIsNfcKey, isNFC_},
  };
}

// Only records the route. The flag goes out with "Connect" and "CheckReader", makes
// readerConnect() poll for a token first, and takes part in choosing the PIN command's form.
void CardWire::Init(bool isNFC) {
  isNFC_ = isNFC;
}

// Answers from the version kept here without a call. Version 0 means none is known: the method
// then returns 0 and sets result_ to 1, whereas version 4 gives 4 with result_ 0.
int CardWire::GetCardVer() {
  result_ = currentCardVer_ == 0 ? 1 : 0;
  return currentCardVer_;
}

// The cache counts only for the token it was filled from. The serials are also tested for being
// empty, since two unknown serials would otherwise compare equal.
bool CardWire::isPinCached() const {
  return !cachedPas_.isEmpty() && !lastCachedCardSn_.isEmpty() && !currentCardSn_.isEmpty() &&
         lastCachedCardSn_ == currentCardSn_;
}

bool CardWire::isPinNoteCached() const {
  return !cachedNotePas_.isEmpty() && !lastCachedCardSn_.isEmpty() && !currentCardSn_.isEmpty() &&
         lastCachedCardSn_ == currentCardSn_;
}

// Wipes the previous PIN before the new one takes its place. The serial it belongs to is not
// touched here; readerVerifyPin() records that itself.
void CardWire::cachePin(const QString& pin) {
  wipeText(cachedPas_);
  cachedPas_ = pin;
}

// The common path of the calls. Success yields the reply's value and leaves result_ alone, so the
// caller has to judge it; an error reply is turned into errorMessage_ and -1 with no value; a
// method the other side does not implement is thrown. The parameters are taken by value because
// they have to outlive the suspension.
QCoro::Task<std::optional<Value>> CardWire::call(std::string method, Value arguments,
                                                 QString name) {
  const auto self = keepAlive();
  MethodReply reply = co_await channel::AwaitMethodCall(channel_, method, std::move(arguments));
  if (auto* success = std::get_if<MethodSuccess>(&reply)) {
    // A reply holding a null value is still a value here: the optional is empty for failures only.
    co_return std::move(success->result);
  }
  if (const auto* error = std::get_if<MethodError>(&reply)) {
    // Both parts go into one arg() call, so a "%1" inside the channel's message is not taken for a
    // placeholder.
    errorMessage_ = QCoreApplication::translate(kContext, kGuardText).arg(name, messageOf(*error));
    result_ = -1;
    co_return std::nullopt;
  }
  throw MissingPluginError(method, channel_.name());
}

// For methods that answer with a number. The code is both returned and kept in result_; after an
// error reply result_ is already the -1 that call() set, so the same return serves both cases.
QCoro::Task<qint64> CardWire::callCode(std::string method, Value arguments, QString name) {
  const auto self = keepAlive();
  const std::optional<Value> reply = co_await call(std::move(method), std::move(arguments), name);
  if (reply) {
    result_ = codeOf(*reply);
  }
  co_return result_;
}

// For methods that answer with a text, where an empty text stands for failure.
QCoro::Task<QString> CardWire::callText(std::string method, Value arguments, QString name) {
  const auto self = keepAlive();
  const std::optional<Value> reply = co_await call(std::move(method), std::move(arguments), name);
  if (!reply) {
    co_return QString();
  }
  QString answer = textOf(*reply);
  if (answer.isEmpty()) {
    // 1 rather than -1: the call itself went through, so readerGetError() has to fetch the reason
    // from the native side. A text that is not empty leaves result_ as it was.
    result_ = 1;
  }
  co_return answer;
}

// The environment's own wait, when given, replaces the timer, so the delays of connecting can be
// controlled from outside.
QCoro::Task<void> CardWire::wait(std::chrono::milliseconds time) {
  const auto self = keepAlive();
  if (environment_.wait) {
    co_await environment_.wait(time);
  } else {
    co_await QCoro::sleepFor(time);
  }
}

QCoro::Task<qint64> CardWire::readerInit() {
  const auto self = keepAlive();
  // (The awaited value is named first: GCC 12 mishandles a co_await inside
  // a larger condition.)
  const auto reply = co_await call("Init", Value(), QStringLiteral("Init"));
  if (!reply) {
    co_return -1;
  }
  // Any success reply counts as 0; its value is not looked at.
  result_ = 0;
  co_return 0;
}

QCoro::Task<bool> CardWire::readerCheckOneKelvo() {
  const auto self = keepAlive();
  // Only the desktop has several readers to choose from; a handheld reaches
  // the one token over NFC.
  if (!isDesktop(environment_.platform)) {
    co_return true;
  }
  const qint64 code = co_await callCode("CheckOneKelvo", Value(), QStringLiteral("CheckOneKelvo"));
  co_return code == 0;
}

// Finds a token, reads its serial and, unless the PIN is cached for it, its version. Returns 0
// when all went well, kOtherTokenAttached when cachedReader is set and the serial differs from the
// cached one, and otherwise the code of the step that failed.
QCoro::Task<qint64> CardWire::readerConnect(QObject* context, bool cachedReader) {
  const auto self = keepAlive();
  printDebug(QStringLiteral("readerConnect: isNFC:") +
             (isNFC_ ? QStringLiteral("true") : QStringLiteral("false")));
  if (isNFC_) {
    // Over NFC a token has to be found before "Connect" makes sense. A failed search ends here,
    // without the wait that follows a refused connection.
    const qint64 found = co_await connectNFC(context);
    if (found != 0) {
      result_ = found;
      co_return found;
    }
  }
  // One attempt: an error reply of any of the three calls counts as a failed
  // connection, reported after the same wait as a refused one.
  const QString name = QStringLiteral("Connect");
  // Stays empty unless "GetSN" was answered, which keeps a missing answer apart from one that is
  // merely malformed.
  std::optional<QString> serial;
  const auto connected = co_await call("Connect", Args().add("isNFC", Value(isNFC_)), name);
  if (connected) {
    result_ = codeOf(*connected);
    if (result_ == 0) {
      const auto sn = co_await call("GetSN", Value(), name);
      if (sn) {
        serial = textOf(*sn);
      }
    }
  }
  // One test covers a refused "Connect" as well as an error reply to either call, because call()
  // sets result_ to -1 for those.
  if (result_ != 0) {
    co_await wait(kFailedConnectWait);
    co_return result_;
  }
  // A reply that was no string arrives as an empty text, of length 0 instead of 14, and is refused
  // here too.
  if (!serial || serial->size() != kSerialLength) {
    result_ = -1;
    co_return -1;
  }
  // Stored before the comparison, so after a different token was attached isPinCached() no longer
  // holds, even when the method returns on the next lines.
  currentCardSn_ = *serial;
  if (cachedReader && currentCardSn_ != lastCachedCardSn_) {
    // Returned only: result_ stays 0, because the connection itself succeeded. The caller has to
    // look at the returned value to notice the other token.
    co_return kOtherTokenAttached;
  }
  // With the PIN cached for this very token the version read at an earlier
  // connect still holds.
  if (!isPinCached()) {
    const auto version = co_await call("GetCardVer", Value(), name);
    if (version) {
      // A reply of another kind (or a version no token has) reads as 0.
      const qint64 number = codeOf(*version);
      currentCardVer_ =
          number < 0 || number > std::numeric_limits<int>::max() ? 0 : static_cast<int>(number);
    } else {
      // call() has set result_ to -1 by now, so the return below reports the failure after the
      // wait.
      co_await wait(kFailedConnectWait);
    }
  }
  co_return result_;
}

QCoro::Task<void> CardWire::readerDisconnect() {
  const auto self = keepAlive();
  // The desktop's native side keeps its token until the next "Connect"; only
  // an NFC session on iOS is ended explicitly. Its reply says nothing the
  // caller could act on.
  if (isNFC_ && environment_.platform == Platform::kIOS) {
    // Sent past call(), so an error reply or a missing method changes neither result_ nor
    // errorMessage_, and the outcome of the operation before can still be read.
    co_await channel::AwaitMethodCall(channel_, "FinishNFC", Value());
  }
}

QCoro::Task<qint64> CardWire::readerCheck() {
  const auto self = keepAlive();
  co_return co_await callCode("CheckReader", Args().add("isNFC", Value(isNFC_)),
                              QStringLiteral("CheckReader"));
}

// False also stands for a failed call or a reply that is no boolean; after an error reply result_
// is -1, which tells it from a real "no".
QCoro::Task<bool> CardWire::readerGetDefPUKFlag() {
  const auto self = keepAlive();
  const auto reply = co_await call("GetDefPUKFlag", Value(), QStringLiteral("readerGetDefPUKFlag"));
  if (!reply) {
    co_return false;
  }
  const bool* flag = reply->as_bool();
  co_return flag != nullptr&&* flag;
}

// Gives the text for the last outcome, so it belongs right after the operation that failed.
QCoro::Task<QString> CardWire::readerGetError() {
  const auto self = keepAlive();
  // -1 is a failure of the channel or of a client-side check: its text, if
  // any, is already here, and the native side knows nothing about it.
  // (Copies: a member handed to co_return would be moved from.)
  if (result_ == -1) {
    co_return QString(errorMessage_);
  }
  const auto reply = co_await call("GetError", Value(), QStringLiteral("GetError"));
  if (!reply) {
    // Here errorMessage_ describes the failure of "GetError" itself, written by call().
    co_return QString(errorMessage_);
  }
  // The token layer's text, in the interface language.
  errorMessage_ = i18n::tokenText(textOf(*reply));
  // The error counts as reported. The text stays in errorMessage_, but another request would go to
  // the native side again, as result_ is no longer -1.
  result_ = 0;
  co_return QString(errorMessage_);
}

// Verifies the PIN given or, with useCached, the cached one, in which case the argument is
// ignored. A version not known (0) counts as an old one over NFC, since it is below 4 as well.
QCoro::Task<qint64> CardWire::readerVerifyPin(QString pin, bool useCached) {
  const auto self = keepAlive();
  if (useCached) {
    pin = cachedPas_;
  }
  // Tokens before version 4 read over NFC take the older command form.
  const bool oldVersion = currentCardVer_ <= 3 && isNFC_;
  const qint64 code = co_await callCode(
      "VerifyPIN", Args().add("pin", text(pin)).add("is_old_ver", Value(oldVersion)),
      QStringLiteral("VerifyPIN"));
  // An empty PIN only asks whether the PIN is verified: nothing to cache.
  if (code == 0 && !useCached && !pin.isEmpty()) {
    // Cached only after the token accepted it, together with the serial of the token that did; a
    // refused PIN leaves the earlier cache in place.
    cachePin(pin);
    lastCachedCardSn_ = currentCardSn_;
  }
  wipeText(pin);
  co_return code;
}

// Follows readerVerifyPin(), without the choice of an older command form. An empty password is
// sent but not cached.
QCoro::Task<qint64> CardWire::readerVerifyNotePas(QString password, bool useCached) {
  const auto self = keepAlive();
  if (useCached) {
    password = cachedNotePas_;
  }
  const qint64 code = co_await callCode("VerifyNotePas", Args().add("pin", text(password)),
                                        QStringLiteral("readerVerifyNotePas"));
  if (code == 0 && !useCached && !password.isEmpty()) {
    wipeText(cachedNotePas_);
    cachedNotePas_ = password;
    lastCachedCardSn_ = currentCardSn_;
  }
  wipeText(password);
  co_return code;
}

// The PUK travels under the key "pin", as the PIN does in "VerifyPIN". It is not cached, so each
// use has to supply it again.
QCoro::Task<qint64> CardWire::readerVerifyPUK(QString puk) {
  const auto self = keepAlive();
  const qint64 code =
      co_await callCode("VerifyPUK", Args().add("pin", text(puk)), QStringLiteral("VerifyPUK"));
  wipeText(puk);
  co_return code;
}

QCoro::Task<qint64> CardWire::readerVerifyClear(QString password) {
  const auto self = keepAlive();
  const qint64 code = co_await callCode("VerifyClear", Args().add("pin", text(password)),
                                        QStringLiteral("VerifyClear"));
  wipeText(password);
  co_return code;
}

// Both values are wiped here whatever the token answered.
QCoro::Task<qint64> CardWire::readerChangePin(QString pin, QString newPin) {
  const auto self = keepAlive();
  const qint64 code =
      co_await callCode("ChangePIN", Args().add("pin", text(pin)).add("new_pin", text(newPin)),
                        QStringLiteral("ChangePIN"));
  if (code == 0) {
    // The cache follows the change; otherwise a later verification with useCached would send the
    // old PIN and fail.
    cachePin(newPin);
  }
  wipeText(pin);
  wipeText(newPin);
  co_return code;
}

// The keys differ between these methods: "puk" and "new_puk" here, "pas" and "new_pas" for the two
// passwords. They are part of the agreement with the native side and cannot be renamed on one side
// alone.
QCoro::Task<qint64> CardWire::readerChangePuk(QString puk, QString newPuk) {
  const auto self = keepAlive();
  const qint64 code =
      co_await callCode("ChangePUK", Args().add("puk", text(puk)).add("new_puk", text(newPuk)),
                        QStringLiteral("ChangePUK"));
  wipeText(puk);
  wipeText(newPuk);
  co_return code;
}

QCoro::Task<qint64> CardWire::readerChangeClearPas(QString pas, QString newPas) {
  const auto self = keepAlive();
  const qint64 code =
      co_await callCode("ChangeClear", Args().add("pas", text(pas)).add("new_pas", text(newPas)),
                        QStringLiteral("ChangeClear"));
  wipeText(pas);
  wipeText(newPas);
  co_return code;
}

QCoro::Task<qint64> CardWire::readerChangeNotePas(QString pas, QString newPas) {
  const auto self = keepAlive();
  // The cached notepad password stays as it was: the screens verify the new
  // one before they rely on it.
  const qint64 code =
      co_await callCode("ChangeNotePas", Args().add("pas", text(pas)).add("new_pas", text(newPas)),
                        QStringLiteral("ChangeNotePas"));
  wipeText(pas);
  wipeText(newPas);
  co_return code;
}

// Sets a new PIN on the strength of the PUK.
QCoro::Task<qint64> CardWire::readerUnblockPin(QString puk, QString newPin) {
  const auto self = keepAlive();
  const qint64 code =
      co_await callCode("UnblockPIN", Args().add("puk", text(puk)).add("new_pin", text(newPin)),
                        QStringLiteral("UnblockPIN"));
  if (code == 0) {
    // As after a change, the PIN now in force replaces the cached one, which the token would no
    // longer accept.
    cachePin(newPin);
  }
  wipeText(puk);
  wipeText(newPin);
  co_return code;
}

// The new password goes under the key "new_pin". The cached notepad password is not updated, so it
// has to be verified anew before useCached can serve.
QCoro::Task<qint64> CardWire::readerUnblockNotePas(QString puk, QString newPin) {
  const auto self = keepAlive();
  const qint64 code =
      co_await callCode("UnblockNotePas", Args().add("puk", text(puk)).add("new_pin", text(newPin)),
                        QStringLiteral("UnblockNotePas"));
  wipeText(puk);
  wipeText(newPin);
  co_return code;
}

// Returns the encrypted text, or an empty one on failure. The message is wiped along with the pass
// phrase, being the plain text here.
QCoro::Task<QString> CardWire::readerEncryptMes(QString mes, int mode, QString pasPhr,
                                                QString groupName) {
  const auto self = keepAlive();
  QString answer = co_await callText("EncryptMes",
                                     Args()
                                         .add("mes", text(mes))
                                         .add("mode", integer(mode))
                                         .add("pas_phr", text(pasPhr))
                                         .add("group_name", text(groupName)),
                                     QStringLiteral("EncryptMes"));
  wipeText(mes);
  wipeText(pasPhr);
  co_return answer;
}

QCoro::Task<QString> CardWire::readerDecryptMes(QString mes, int mode, QString pasPhr,
                                                QString groupName) {
  const auto self = keepAlive();
  // Unlike the other operations this one turns every failure of the call,
  // a missing method included, into its own message.
  Value arguments = Args()
                        .add("mes", text(mes))
                        .add("mode", integer(mode))
                        .add("pas_phr", text(pasPhr))
                        .add("group_name", text(groupName));
  // The arguments are built by now, so this copy need not last through the call.
  wipeText(pasPhr);
  // A null string means that nothing failed; the test after the try block relies on it, so each
  // failing branch has to assign a text.
  QString failure;
  QString answer;
  try {
    MethodReply reply =
        co_await channel::AwaitMethodCall(channel_, "DecryptMes", std::move(arguments));
    if (const auto* success = std::get_if<MethodSuccess>(&reply)) {
      answer = textOf(success->result);
      // An empty answer is not a failure of the call: it gets code 1 and no text, and
      // readerGetError() asks the native side for the reason.
      if (answer.isEmpty()) {
        result_ = 1;
      }
    } else if (const auto* error = std::get_if<MethodError>(&reply)) {
      // The code is shown together with the message, unlike in messageOf(): code "busy" and
      // message "try later" give "busy: try later".
      failure = QString::fromStdString(error->code);
      if (error->message) {
        failure += QStringLiteral(": ") + QString::fromStdString(*error->message);
      }
    } else {
      // Built for its wording only and not thrown, so the caller gets an empty text and a message
      // instead of an exception.
      failure = QString::fromUtf8(MissingPluginError("DecryptMes", channel_.name()).what());
    }
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  if (!failure.isNull()) {
    errorMessage_ = QCoreApplication::translate(kContext, kDecryptMesText).arg(failure);
    result_ = -1;
    co_return QString();
  }
  co_return answer;
}

// The shared body of the two file operations, which differ in the method's name only. The block is
// sent as bytes and the result comes back as a code; `flag` is passed on unread.
QCoro::Task<qint64> CardWire::fileCall(std::string method, QByteArray encBuf, QString dstFile,
                                       int mode, QString pasPhr, QString groupName, int flag) {
  const auto self = keepAlive();
  // Taken before the method's name is moved into the call below.
  const QString name = QString::fromStdString(method);
  Value arguments = Args()
                        .add("enc_buf", bytes(encBuf))
                        .add("dst_file", text(dstFile))
                        .add("mode", integer(mode))
                        .add("pas_phr", text(pasPhr))
                        .add("group_name", text(groupName))
                        .add("flag", integer(flag));
  // The arguments hold their own copy, so letting go of this one keeps a large block from being
  // held twice while the native side works.
  wipe(encBuf);
  wipeText(pasPhr);
  co_return co_await callCode(std::move(method), std::move(arguments), name);
}

QCoro::Task<qint64> CardWire::readerEncryptFile(QByteArray encBuf, QString dstFile, int mode,
                                                QString pasPhr, QString groupName, int flag) {
  const auto self = keepAlive();
  // The block is moved, not copied: a second reference would leave the buffer shared, and the wipe
  // in fileCall() would then drop it without overwriting it.
  co_return co_await fileCall("EncryptFile", std::move(encBuf), std::move(dstFile), mode,
                              std::move(pasPhr), std::move(groupName), flag);
}

QCoro::Task<qint64> CardWire::readerDecryptFile(QByteArray encBuf, QString dstFile, int mode,
                                                QString pasPhr, QString groupName, int flag) {
  const auto self = keepAlive();
  co_return co_await fileCall("DecryptFile", std::move(encBuf), std::move(dstFile), mode,
                              std::move(pasPhr), std::move(groupName), flag);
}

QCoro::Task<QStringList> CardWire::readerGetGroupList() {
  const auto self = keepAlive();
  // Sends an empty map, where other calls without arguments send a null value.
  const auto reply =
      co_await call("GetGroupList", Value(Value::Map()), QStringLiteral("GetGroupList"));
  if (!reply) {
    co_return QStringList();
  }
  QStringList groups;
  if (const Value::List* entries = reply->as_list()) {
    for (const Value& entry : *entries) {
      // An entry that is no string becomes an empty name instead of being skipped, so the
      // positions match the reply.
      groups.append(textOf(entry));
    }
  }
  if (groups.isEmpty()) {
    // No groups and a reply of the wrong kind look the same here; code 1 lets readerGetError() ask
    // the native side which it was.
    result_ = 1;
  }
  co_return groups;
}

// The pass phrase is wiped after the reply, the group's name is not treated as a secret.
QCoro::Task<qint64> CardWire::readerCreateGroup(QString groupName, QString pasPhr) {
  const auto self = keepAlive();
  const qint64 code = co_await callCode(
      "CreateGroup", Args().add("group_name", text(groupName)).add("pas_phr", text(pasPhr)),
      QStringLiteral("CreateGroup"));
  wipeText(pasPhr);
  co_return code;
}

QCoro::Task<qint64> CardWire::readerRenameGroup(QString groupName, QString newGroupName) {
  const auto self = keepAlive();
  co_return co_await callCode(
      "RenameGroup",
      Args().add("group_name", text(groupName)).add("new_group_name", text(newGroupName)),
      QStringLiteral("RenameGroup"));
}

QCoro::Task<qint64> CardWire::readerDeleteGroup(QString groupName) {
  const auto self = keepAlive();
  co_return co_await callCode("DeleteGroup", Args().add("group_name", text(groupName)),
                              QStringLiteral("DeleteGroup"));
}

QCoro::Task<qint64> CardWire::readerChangePasPhrGroup(QString groupName, QString pasPhr) {
  const auto self = keepAlive();
  const qint64 code = co_await callCode(
      "ChangePasPhrGroup", Args().add("group_name", text(groupName)).add("pas_phr", text(pasPhr)),
      QStringLiteral("ChangePasPhrGroup"));
  wipeText(pasPhr);
  co_return code;
}

// Returns the request as text; an empty one means failure, with the code in result_.
QCoro::Task<QString> CardWire::readerCreateRequestForGroup(QString pasPhr) {
  const auto self = keepAlive();
  QString request = co_await callText("CreateRequestForGroup", Args().add("pas_phr", text(pasPhr)),
                                      QStringLiteral("CreateRequestForGroup"));
  wipeText(pasPhr);
  co_return request;
}

QCoro::Task<QString> CardWire::readerCreateInviteForGroup(QString groupName, QString groupData) {
  const auto self = keepAlive();
  co_return co_await callText(
      "CreateInviteForGroup",
      Args().add("group_name", text(groupName)).add("group_data", text(groupData)),
      QStringLiteral("CreateInviteForGroup"));
}

// Takes the text made by an invitation as `groupData`. Only the pass phrase is wiped afterwards.
QCoro::Task<qint64> CardWire::readerAcceptInviteForGroup(QString groupName, QString pasPhr,
                                                         QString groupData) {
  const auto self = keepAlive();
  const qint64 code = co_await callCode("AcceptInviteForGroup",
                                        Args()
                                            .add("group_name", text(groupName))
                                            .add("pas_phr", text(pasPhr))
                                            .add("group_data", text(groupData)),
                                        QStringLiteral("AcceptInviteForGroup"));
  wipeText(pasPhr);
  co_return code;
}

// Sends the version read at connect, so readerConnect() has to have succeeded for this token
// before.
QCoro::Task<qint64> CardWire::readerCleanCard() {
  const auto self = keepAlive();
  co_return co_await callCode("CleanCard", Args().add("ver", integer(currentCardVer_)),
                              QStringLiteral("CleanCard"));
}

QCoro::Task<qint64> CardWire::readerRepareTracBuf() {
  const auto self = keepAlive();
  co_return co_await callCode("RepareTracBuf", Value(), QStringLiteral("RepareTracBuf"));
}

// Returns the block read, which may be shorter than asked for: its size is not compared with
// `size`. Empty means failure.
QCoro::Task<QByteArray> CardWire::readerReadNote(int off, int size) {
  const auto self = keepAlive();
  const auto reply =
      co_await call("ReadNote", Args().add("off", integer(off)).add("size", integer(size)),
                    QStringLiteral("ReadNote"));
  if (!reply) {
    co_return QByteArray();
  }
  // Stays empty when the reply is not a byte block, and then counts as a failed read.
  QByteArray data;
  if (const Value::Bytes* block = reply->as_bytes()) {
    data = QByteArray(reinterpret_cast<const char*>(block->data()),
                      static_cast<qsizetype>(block->size()));
  }
  // An empty block leaves errorMessage alone: readerGetError then answers
  // with it rather than asking the native side.
  result_ = data.isEmpty() ? -1 : 0;
  co_return data;
}

// The block is wiped after the reply, since a notepad's content is as private as a secret. The
// caller's own copy, if it kept one, is not affected.
QCoro::Task<qint64> CardWire::readerWriteNote(int off, QByteArray data) {
  const auto self = keepAlive();
  const qint64 code = co_await callCode(
      "WriteNote",
      Args().add("off", integer(off)).add("data", bytes(data)).add("is_second", Value(false)),
      QStringLiteral("WriteNote"));
  wipe(data);
  co_return code;
}

QCoro::Task<qint64> CardWire::readerClearNote() {
  const auto self = keepAlive();
  co_return co_await callCode("ClearNote", Args().add("ver", integer(currentCardVer_)),
                              QStringLiteral("ClearNote"));
}

QCoro::Task<qint64> CardWire::readerCreateNote() {
  const auto self = keepAlive();
  const qint64 code = co_await callCode("CreateNote", Value(), QStringLiteral("CreateNote"));
  // A token with a notepad of its own speaks the notepad commands of version 4.
  if (code == 0) {
    // Has to be set here: while the PIN is cached for this token readerConnect() does not read the
    // version again, and the notepad commands would go on sending the old one.
    currentCardVer_ = kVersionAfterCreateNote;
  }
  co_return code;
}

// Returns the notepad's numbers in the order of the reply. The version kept from connecting goes
// along with the request.
QCoro::Task<QList<int>> CardWire::readerGetNoteInf() {
  const auto self = keepAlive();
  const auto reply = co_await call(
      "GetNoteInf", Args().add("ver", integer(currentCardVer_)).add("is_second", Value(false)),
      QStringLiteral("readerGetNoteInf"));
  if (!reply) {
    co_return QList<int>();
  }
  QList<int> info;
  // The numbers may arrive as a general list or as a packed 32-bit array; both end in the same
  // form. In a general list an entry that is no number becomes -1 and keeps its place.
  if (const Value::List* entries = reply->as_list()) {
    for (const Value& entry : *entries) {
      info.append(static_cast<int>(codeOf(entry)));
    }
  } else if (const Value::Int32Array* numbers = reply->as_int32_array()) {
    info = QList<int>(numbers->begin(), numbers->end());
  }
  // Nothing usable in the reply counts as a failure on this side, so readerGetError() answers from
  // errorMessage_ without a call.
  result_ = info.isEmpty() ? -1 : 0;
  co_return info;
}

QCoro::Task<qint64> CardWire::readerChangeNotePolicy() {
  const auto self = keepAlive();
  co_return co_await callCode("ChangeNotePolicy", Args().add("ver", integer(currentCardVer_)),
                              QStringLiteral("ChangeNotePolicy"));
}

// The source token's PUK is wiped after the reply. The text returned is what readerSetDublData()
// takes as `data` for the other token.
QCoro::Task<QString> CardWire::readerGetDublData(QString srcPuk) {
  const auto self = keepAlive();
  QString data = co_await callText("GetDublData", Args().add("src_puk", text(srcPuk)),
                                   QStringLiteral("readerGetDublData"));
  wipeText(srcPuk);
  co_return data;
}

QCoro::Task<qint64> CardWire::readerSetDublData(QString dstPuk, QString data) {
  const auto self = keepAlive();
  const qint64 code =
      co_await callCode("SetDublData", Args().add("dst_puk", text(dstPuk)).add("data", text(data)),
                        QStringLiteral("SetDublData"));
  wipeText(dstPuk);
  co_return code;
}

// Asks the native side on iOS only; elsewhere the answer is false without a call. A failed call or
// a reply that is no boolean gives false as well.
QCoro::Task<bool> CardWire::checkNFC() {
  const auto self = keepAlive();
  if (environment_.platform != Platform::kIOS) {
    co_return false;
  }
  const auto reply = co_await call("CheckNFC", Value(), QStringLiteral("CheckNFC"));
  co_return reply && reply->as_bool() != nullptr&& * reply->as_bool();
}

// Shows a prompt, if the environment has one, and polls until a token is found, the time runs out
// or the user cancels. Returns 0 with the NFC session left open for "Connect", or another code
// once the session was ended. result_ is left to readerConnect().
QCoro::Task<qint64> CardWire::connectNFC(QObject* context) {
  const auto self = keepAlive();
  if (environment_.platform == Platform::kWindows || environment_.platform == Platform::kMacOS) {
    co_return -1;
  }
  std::unique_ptr<MessageDialog> prompt =
      environment_.messageDialog ? environment_.messageDialog() : nullptr;
  // Shared with the dialog's callback, which may run after this coroutine has finished. It starts
  // as true when there is no prompt, so the close below never touches a null pointer.
  auto closed = std::make_shared<bool>(prompt == nullptr);
  if (prompt) {
    prompt->open(context, [this, closed](const QString& value) {
      if (value == QLatin1String(MessageDialog::kCancelValue)) {
        // Sent with an empty reply handler, as nobody waits for the answer here; the poll in
        // progress is still awaited below.
        channel_.InvokeMethod("CancelNFC", Value(), {});
        *closed = true;
      }
    });
  }
  bool failed = false;
  qint64 found = -1;
  try {
    co_await wait(kNfcPollDelay);
    MethodReply poll = co_await channel::AwaitMethodCall(
        channel_, "PollNFC", Args().add("timeout", integer(kNfcPollTimeoutMs)));
    const auto* success = std::get_if<MethodSuccess>(&poll);
    // An error reply and a missing method are treated alike: neither is thrown, both end in the
    // cancel below.
    if (success == nullptr) {
      failed = true;
    } else {
      found = codeOf(success->result);
      printDebug(QStringLiteral("connectNFC end"));
      // No token was found, so there will be no "Connect" to use the session and it is ended now.
      if (found != 0) {
        MethodReply finish = co_await channel::AwaitMethodCall(channel_, "FinishNFC", Value());
        failed = !std::holds_alternative<MethodSuccess>(finish);
      }
    }
  } catch (const std::exception&) {
    // Only noted here, because a co_await is not allowed inside a catch handler; the cancel call
    // follows after the prompt is closed.
    failed = true;
  }
  // Skipped when the user's cancel has already closed the prompt.
  if (!*closed) {
    prompt->close();
    *closed = true;
  }
  if (failed) {
    co_await channel::AwaitMethodCall(channel_, "CancelNFC", Value());
    co_return -1;
  }
  co_return found;
}

}  // namespace kelvo::client
