// CardWire: the application's side of the plug-in channel. Every token
// operation is one coroutine that calls the plug-in method of the same
// purpose and keeps the session state the application needs between calls:
// the connected token's serial number and version, the last result code,
// the text of the last failure of the channel itself, and the PIN and
// notepad password last verified together with the serial number of the
// token they belong to.
//
// Failures of the native side never throw: they are recorded in `result`
// and, for an error reply of the channel, in `errorMessage` with the text
// "Ошибка вызова нативной функции <name>: <message>." (the channel guard).
// Texts are in the interface language: the client's own through Qt's
// translations, the token layer's (readerGetError) through tokenText.
// A not-implemented reply is different: it means the method does not exist
// on the native side, a programming error rather than a token failure, so
// the operation throws MissingPluginError to its caller instead of
// recording anything. Only readerDecryptMes catches it too.
//
// The cached secrets stay in memory: they leave the object only in the map
// of toJson, for a worker in the same process, and are overwritten when
// replaced and when the object goes. Nothing here prints a secret.
//
// One object belongs to the thread that created it: it must be used there,
// and that thread must run a Qt event loop (replies arrive through it). A
// worker thread builds its own object from toJson's map.
//
// Lifetime: an object made with `create` (held by a std::shared_ptr) is kept
// alive by every operation started on it until that operation ends, so the
// application may replace its client while a call is pending: the reply
// completes the old object's operation, never a freed one, and never touches
// the new client. An object owned any other way must outlive its operations.
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "channel/binary_messenger.h"
#include "channel/method_channel.h"
#include "channel/value.h"
#include "def.h"
#include "message_dialog.h"

class QObject;

namespace kelvo::client {

// Thrown by an operation whose plug-in method the native side does not
// implement; never caught by the client (except in readerDecryptMes).
class MissingPluginError : public std::runtime_error {
 public:
  MissingPluginError(const std::string& method, const std::string& channel);
  const std::string& method() const { return method_; }

 private:
  std::string method_;
};

// What differs between the application and its tests.
struct CardWireEnvironment {
  Platform platform = currentPlatform();
  // Waits the given time without blocking the event loop. Empty: a timer.
  std::function<QCoro::Task<void>(std::chrono::milliseconds)> wait;
  // Makes the NFC prompt. Empty: the NFC steps run without one.
  MessageDialogFactory messageDialog;
};

class CardWire : public std::enable_shared_from_this<CardWire> {
 public:
  using Environment = CardWireEnvironment;

  // The keys of toJson and fromJson.
  static constexpr char kCachedPasKey[] = "cached_pas";
  static constexpr char kCachedNotePasKey[] = "cached_note_pas";
  static constexpr char kLastCachedCardSnKey[] = "last_cached_card_sn";
  static constexpr char kCurrentCardSnKey[] = "current_card_sn";
  static constexpr char kCurrentCardVerKey[] = "current_card_ver";
  static constexpr char kErrorMessageKey[] = "error_message";
  static constexpr char kResultKey[] = "result";
  static constexpr char kIsNfcKey[] = "isNFC";

  // The reply to a connection attempt after the PIN was cached for another
  // token.
  static constexpr int kOtherTokenAttached = 141;

  // A client with the initial state, calling the plug-in channel over
  // `messenger`, which must outlive it.
  explicit CardWire(channel::BinaryMessenger* messenger, Environment environment = {});
  // fromJson: a client whose state is read from toJson's map.
  CardWire(channel::BinaryMessenger* messenger, const QVariantMap& json,
           Environment environment = {});
  ~CardWire();

  // A client owned by a shared pointer, kept alive by its pending operations.
  static std::shared_ptr<CardWire> create(channel::BinaryMessenger* messenger,
                                          Environment environment = {});
  static std::shared_ptr<CardWire> create(channel::BinaryMessenger* messenger,
                                          const QVariantMap& json, Environment environment = {});
  CardWire(const CardWire&) = delete;
  CardWire& operator=(const CardWire&) = delete;

  // Synchronous.
  void Init(bool isNFC);
  int GetCardVer();
  bool isPinCached() const;
  bool isPinNoteCached() const;
  QVariantMap toJson() const;

  // Connection.
  QCoro::Task<qint64> readerInit();
  QCoro::Task<bool> readerCheckOneKelvo();
  QCoro::Task<qint64> readerConnect(QObject* context, bool cachedReader = false);
  QCoro::Task<void> readerDisconnect();
  QCoro::Task<qint64> readerCheck();
  QCoro::Task<bool> readerGetDefPUKFlag();
  QCoro::Task<QString> readerGetError();

  // Passwords.
  QCoro::Task<qint64> readerVerifyPin(QString pin, bool useCached = false);
  QCoro::Task<qint64> readerVerifyNotePas(QString password, bool useCached = false);
  QCoro::Task<qint64> readerVerifyPUK(QString puk);
  QCoro::Task<qint64> readerVerifyClear(QString password);
  QCoro::Task<qint64> readerChangePin(QString pin, QString newPin);
  QCoro::Task<qint64> readerChangePuk(QString puk, QString newPuk);
  QCoro::Task<qint64> readerChangeClearPas(QString pas, QString newPas);
  QCoro::Task<qint64> readerChangeNotePas(QString pas, QString newPas);
  QCoro::Task<qint64> readerUnblockPin(QString puk, QString newPin);
  QCoro::Task<qint64> readerUnblockNotePas(QString puk, QString newPin);

  // Messages and files.
  QCoro::Task<QString> readerEncryptMes(QString mes, int mode, QString pasPhr, QString groupName);
  QCoro::Task<QString> readerDecryptMes(QString mes, int mode, QString pasPhr, QString groupName);
  QCoro::Task<qint64> readerEncryptFile(QByteArray encBuf, QString dstFile, int mode,
                                        QString pasPhr, QString groupName, int flag);
  QCoro::Task<qint64> readerDecryptFile(QByteArray encBuf, QString dstFile, int mode,
                                        QString pasPhr, QString groupName, int flag);

  // Groups.
  QCoro::Task<QStringList> readerGetGroupList();
  QCoro::Task<qint64> readerCreateGroup(QString groupName, QString pasPhr);
  QCoro::Task<qint64> readerRenameGroup(QString groupName, QString newGroupName);
  QCoro::Task<qint64> readerDeleteGroup(QString groupName);
  QCoro::Task<qint64> readerChangePasPhrGroup(QString groupName, QString pasPhr);
  QCoro::Task<QString> readerCreateRequestForGroup(QString pasPhr);
  QCoro::Task<QString> readerCreateInviteForGroup(QString groupName, QString groupData);
  QCoro::Task<qint64> readerAcceptInviteForGroup(QString groupName, QString pasPhr,
                                                 QString groupData);

  // Token maintenance.
  QCoro::Task<qint64> readerCleanCard();
  QCoro::Task<qint64> readerRepareTracBuf();

  // Notepad.
  QCoro::Task<QByteArray> readerReadNote(int off, int size);
  QCoro::Task<qint64> readerWriteNote(int off, QByteArray data);
  QCoro::Task<qint64> readerClearNote();
  QCoro::Task<qint64> readerCreateNote();
  QCoro::Task<QList<int>> readerGetNoteInf();
  QCoro::Task<qint64> readerChangeNotePolicy();

  // Duplication.
  QCoro::Task<QString> readerGetDublData(QString srcPuk);
  QCoro::Task<qint64> readerSetDublData(QString dstPuk, QString data);

  // NFC (handheld platforms).
  QCoro::Task<bool> checkNFC();
  QCoro::Task<qint64> connectNFC(QObject* context);

  // The session state.
  const QString& cachedPas() const { return cachedPas_; }
  const QString& cachedNotePas() const { return cachedNotePas_; }
  const QString& lastCachedCardSn() const { return lastCachedCardSn_; }
  const QString& currentCardSn() const { return currentCardSn_; }
  int currentCardVer() const { return currentCardVer_; }
  const QString& errorMessage() const { return errorMessage_; }
  qint64 result() const { return result_; }
  bool isNFC() const { return isNFC_; }

 private:
  // The reply value of `method`, or nothing when the channel guard fired:
  // then errorMessage names `name` and result is -1. Throws
  // MissingPluginError for a not-implemented reply.
  QCoro::Task<std::optional<channel::Value>> call(std::string method, channel::Value arguments,
                                                  QString name);
  // A result-code method: the code, stored in result (-1 when guarded).
  QCoro::Task<qint64> callCode(std::string method, channel::Value arguments, QString name);
  // A text method: the text ("" when guarded); result 1 when it is empty.
  QCoro::Task<QString> callText(std::string method, channel::Value arguments, QString name);
  QCoro::Task<void> wait(std::chrono::milliseconds time);
  QCoro::Task<qint64> fileCall(std::string method, QByteArray encBuf, QString dstFile, int mode,
                               QString pasPhr, QString groupName, int flag);
  void cachePin(const QString& pin);
  // The owning pointer that keeps this object alive while an operation is
  // pending; empty for an object not owned by a shared pointer.
  std::shared_ptr<CardWire> keepAlive() { return weak_from_this().lock(); }

  channel::MethodChannel channel_;
  Environment environment_;

  QString cachedPas_;
  QString cachedNotePas_;
  QString lastCachedCardSn_;
  QString currentCardSn_;
  int currentCardVer_ = 0;
  QString errorMessage_;
  qint64 result_ = -1;
  bool isNFC_ = false;
};

}  // namespace kelvo::client
