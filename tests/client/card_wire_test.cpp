// CardWire against a scripted plug-in handler on the platform messenger:
// the calls it makes, the state it keeps, and how it reports failures of
// the channel.
#include <QAtomicInt>
#include <QThread>
#include <QtTest>

#include <chrono>
#include <functional>
#include <memory>

#include "card_wire.h"
#include "fake_plugin.h"
#include "test_secrets.h"

namespace kelvo::client::test {
namespace {

using channel::MethodError;
using channel::MethodNotImplemented;
using channel::Value;
using std::chrono::milliseconds;

// Two serials that differ in the last digit only, so a check that compares just the beginning of a
// serial would take token B for token A.
constexpr char kSerialA[] = "KP000000000001";
constexpr char kSerialB[] = "KP000000000002";
using kelvo::test::secrets::kPin;

// The cast fixes the width at 32 bits. Codes above the int32 range, such as 0x8010001D, are built
// from std::int64_t where they are needed.
Value i32(int value) {
  return Value(static_cast<std::int32_t>(value));
}

// An error reply that has both a code, "native", and a message, "boom". The guard's text shows the
// message alone, while the text of readerDecryptMes shows both, as "native: boom".
MethodError boom() {
  return MethodError{"native", std::string("boom"), Value()};
}

// The text the client is expected to hold after a boom() reply. The name is that of the operation
// as the guard reports it, which can differ from the channel method: a failed "VerifyNotePas" is
// reported as readerVerifyNotePas.
QString guardText(const QString& name) {
  return QStringLiteral("Ошибка вызова нативной функции ") + name + QStringLiteral(": boom.");
}

// A fake plug-in, a client on the same messenger, and the waits the client
// asked for (answered at once).
// What the NFC prompts of one client saw.
struct PromptLog {
  // Counts are kept here and not in the prompt, because the client gets each prompt as a
  // unique_ptr and may destroy it before the test looks at the result.
  int opened = 0;
  int closedByProgram = 0;
  bool pressCancel = false;  // the user presses the button as soon as it shows
};

// Stands in for the NFC dialog without showing anything. With pressCancel set, open() calls
// onClosed before it returns, so the client learns of the cancel while it is still opening the
// prompt. That fixes the order seen in connectNfc: "CancelNFC" goes out ahead of "PollNFC".
class FakePrompt : public MessageDialog {
 public:
  explicit FakePrompt(std::shared_ptr<PromptLog> log) : log_(std::move(log)) {}
  void open(QObject*, std::function<void(const QString&)> onClosed) override {
    ++log_->opened;
    if (log_->pressCancel) {
      onClosed(QString::fromUtf8(kCancelValue));
    }
  }
  // Counts closings requested by the client. The simulated button press in open() does not pass
  // through here, so a cancelled prompt that the client leaves alone gives 0.
  void close() override { ++log_->closedByProgram; }

 private:
  std::shared_ptr<PromptLog> log_;
};

// Everything one test needs: messenger, scripted plug-in, client and the two logs. Members are
// built in the order of their declaration, and the client's initializer reads waits, prompts and
// messenger, so they must stay declared above client. Destruction runs the other way, so the
// client goes before the messenger it points to.
struct Rig {
  Rig() : Rig(Platform::kLinux) {}
  explicit Rig(Platform platform)
      : plugin(&messenger), client(&messenger, environment(platform, waits, prompts)) {}

  // Static, and given the logs as arguments, so that a test can build further clients that record
  // into the same rig. The lambdas copy the shared pointers, which keeps the logs alive for as
  // long as any client holds the environment.
  static CardWire::Environment environment(Platform platform,
                                           std::shared_ptr<std::vector<milliseconds>> waits,
                                           std::shared_ptr<PromptLog> prompts) {
    CardWire::Environment env;
    env.platform = platform;
    env.messageDialog = [prompts] { return std::make_unique<FakePrompt>(prompts); };
    // Finishes without suspending, so a wait of 1000 ms costs the test no time and leaves only its
    // length in the log. The captured pointer is used before any suspension, since a coroutine's
    // captures live in the lambda object and not in its frame.
    env.wait = [waits](milliseconds time) -> QCoro::Task<void> {
      waits->push_back(time);
      co_return;
    };
    return env;
  }

  // A token that connects, with serial `serial` and version `version`.
  void token(const char* serial, int version) {
    // An answer stays in force for repeated calls, and a later one for the same method replaces
    // it. Tests rely on both: they connect twice after one token(), and override "VerifyPIN" after
    // token() has set it to 0.
    plugin.answer("Connect", i32(0));
    plugin.answer("GetSN", Value(serial));
    plugin.answer("GetCardVer", i32(version));
    plugin.answer("VerifyPIN", i32(0));
  }

  std::shared_ptr<std::vector<milliseconds>> waits = std::make_shared<std::vector<milliseconds>>();
  std::shared_ptr<PromptLog> prompts = std::make_shared<PromptLog>();
  channel::qt::PlatformMessenger messenger;
  FakePlugin plugin;
  CardWire client;
};

// Runs an operation to its end and unwraps the result. An operation that hangs, throws or yields
// nothing fails the test here. qFail records the failure but does not leave the calling test, so a
// default T is returned for the caller to go on with. Tests that expect an exception must use
// run() directly.
template <typename T>
T value(QCoro::Task<T> task) {
  auto outcome = run(std::move(task));
  if (!outcome.done || outcome.error || !outcome.value) {
    QTest::qFail("operation did not complete with a value", __FILE__, __LINE__);
    return T();
  }
  return *outcome.value;
}

using Operation = std::function<QCoro::Task<QVariant>(CardWire&)>;

}  // namespace

// QTest runs every private slot as a test of its own, and each builds its own Rig, so no client
// state passes from one to the next. Q_OBJECT in a .cpp file is the reason for the moc include at
// the end.
class CardWireTest : public QObject {
  Q_OBJECT

 private slots:
  // A new client has result -1 and no message. With -1, readerGetError answers from the client's
  // own message, here empty, and sends nothing to the plug-in.
  void freshClientAnswersGetErrorWithoutCall() {
    Rig rig;
    QCOMPARE(rig.client.result(), -1);
    QCOMPARE(value(rig.client.readerGetError()), QString());
    QVERIFY(rig.plugin.calls().empty());
  }

  // A code from the native side, unlike -1, makes readerGetError ask the plug-in for the text. The
  // text is then kept in errorMessage(), and result() goes from 103 to 0 because the last call,
  // "GetError", succeeded. Code that needs 103 has to read it first. The refused PIN does not
  // enter the cache.
  void getErrorAsksNativeSideAfterNativeFailure() {
    Rig rig;
    rig.plugin.answer("VerifyPIN", i32(103));
    rig.plugin.answer("GetError", Value("Ошибка: неверный PIN."));
    QCOMPARE(value(rig.client.readerVerifyPin(kPin)), 103);
    QCOMPARE(rig.client.result(), 103);
    QCOMPARE(value(rig.client.readerGetError()), QStringLiteral("Ошибка: неверный PIN."));
    QCOMPARE(rig.client.errorMessage(), QStringLiteral("Ошибка: неверный PIN."));
    QCOMPARE(rig.client.result(), 0);
    QVERIFY(rig.client.cachedPas().isEmpty());
  }

  // The whole list of debug lines is compared, so this also shows that verifying the PIN prints
  // nothing and that neither the PIN nor the serial shows up in the output of a successful
  // connection.
  void connectSucceedsAndPrintsOnlyItsLine() {
    Rig rig;
    rig.token(kSerialA, 5);
    QStringList lines;
    const DebugSink previous = setDebugSink([&lines](const QString& line) { lines.append(line); });
    QCOMPARE(value(rig.client.readerConnect(nullptr)), 0);
    QCOMPARE(value(rig.client.readerVerifyPin(kPin)), 0);
    setDebugSink(previous);
    QCOMPARE(lines, QStringList{QStringLiteral("readerConnect: isNFC:false")});
    QCOMPARE(rig.client.currentCardSn(), QString(kSerialA));
    QCOMPARE(rig.client.currentCardVer(), 5);
    // The serial is read before the version, and connecting does not verify a PIN by itself. The
    // order matters to the failure cases below, where the calls stop at the first one that fails.
    QCOMPARE(rig.plugin.methods(),
             (std::vector<std::string>{"Connect", "GetSN", "GetCardVer", "VerifyPIN"}));
    QCOMPARE(rig.plugin.calls()[0].arguments, map({{"isNFC", Value(false)}}));
    QVERIFY(rig.waits->empty());
  }

  // Three kinds of failure are told apart. A code from "Connect" is returned as it is, an error
  // reply gives -1 with the guard's text, and an unusable serial gives -1 with no text. The first
  // two are followed by a single wait of 1000 ms, the last by none, and "Connect" is not sent
  // again in any case.
  void connectFailuresAreOneAttempt() {
    struct Case {
      const char* what;
      std::function<void(FakePlugin&)> script;
      qint64 expected;
      std::vector<std::string> methods;
      bool waited;
      QString error;
      QString serial;
    };
    // 0x8010001D is 2148532253, more than the int32 maximum of 2147483647. In 32 bits it would
    // turn negative, so the expected code and result() are qint64.
    const Case cases[] = {
        {"refused",
         [](FakePlugin& p) { p.answer("Connect", i32(123)); },
         123,
         {"Connect"},
         true,
         QString(),
         QString()},
        // A PC/SC code (no smart-card service) is above the int32 range and
        // must arrive as the same non-negative number.
        {"PC/SC code",
         [](FakePlugin& p) { p.answer("Connect", Value(std::int64_t{0x8010001D})); },
         0x8010001D,
         {"Connect"},
         true,
         QString(),
         QString()},
        {"error reply on Connect",
         [](FakePlugin& p) { p.answer("Connect", boom()); },
         -1,
         {"Connect"},
         true,
         guardText("Connect"),
         QString()},
        {"error reply on GetSN",
         [](FakePlugin& p) {
           // The error comes from "GetSN", yet the expected text names "Connect": readerConnect
           // reports a failure of its inner calls under that one name.
           p.answer("Connect", i32(0));
           p.answer("GetSN", boom());
         },
         -1,
         {"Connect", "GetSN"},
         true,
         guardText("Connect"),
         QString()},
        {"error reply on GetCardVer",
         [](FakePlugin& p) {
           // The serial is stored as soon as "GetSN" has answered, so a failure of "GetCardVer"
           // leaves currentCardSn() at token A although the connection as a whole gives -1.
           p.answer("Connect", i32(0));
           p.answer("GetSN", Value(kSerialA));
           p.answer("GetCardVer", boom());
         },
         -1,
         {"Connect", "GetSN", "GetCardVer"},
         true,
         guardText("Connect"),
         kSerialA},
        {"short serial",
         [](FakePlugin& p) {
           // "KP0001" has 6 characters where the accepted serials of these tests have 14. It is
           // rejected before the version is asked for and is not stored, so currentCardSn() stays
           // empty.
           p.answer("Connect", i32(0));
           p.answer("GetSN", Value("KP0001"));
         },
         -1,
         {"Connect", "GetSN"},
         false,
         QString(),
         QString()},
        {"empty serial",
         [](FakePlugin& p) {
           p.answer("Connect", i32(0));
           p.answer("GetSN", Value(""));
         },
         -1,
         {"Connect", "GetSN"},
         false,
         QString(),
         QString()},
    };
    for (const Case& c : cases) {
      Rig rig;
      c.script(rig.plugin);
      QCOMPARE(value(rig.client.readerConnect(nullptr)), c.expected);
      QVERIFY2(rig.client.result() == c.expected, c.what);
      QVERIFY2(rig.plugin.methods() == c.methods, c.what);
      // The environment's wait is the client's own pause, so an exact match shows both its length
      // and that it happened once.
      const std::vector<milliseconds> expectedWaits =
          c.waited ? std::vector<milliseconds>{milliseconds(1000)} : std::vector<milliseconds>{};
      QVERIFY2(*rig.waits == expectedWaits, c.what);
      QVERIFY2(rig.client.errorMessage() == c.error, c.what);
      QVERIFY2(rig.client.currentCardSn() == c.serial, c.what);
    }
  }

  // With the second argument true, readerConnect expects the token whose PIN is cached. Here A is
  // cached and B answers, so the call returns 141 right after "GetSN" and skips the version. The
  // 141 is only the return value: result() stays 0, since the native calls succeeded. B becomes
  // the current token while the cache still belongs to A, which makes isPinCached() false.
  void connectToAnotherTokenAfterCachingAnswers141() {
    Rig rig;
    rig.token(kSerialA, 5);
    QCOMPARE(value(rig.client.readerConnect(nullptr)), 0);
    QCOMPARE(value(rig.client.readerVerifyPin(kPin)), 0);
    rig.plugin.answer("VerifyNotePas", i32(0));
    QCOMPARE(value(rig.client.readerVerifyNotePas("kvNOTE-1")), 0);
    QVERIFY(rig.client.isPinCached());

    rig.token(kSerialB, 3);
    rig.plugin.clearCalls();
    QCOMPARE(value(rig.client.readerConnect(nullptr, true)), 141);
    QCOMPARE(rig.client.result(), 0);
    QCOMPARE(rig.client.currentCardSn(), QString(kSerialB));
    QCOMPARE(rig.client.lastCachedCardSn(), QString(kSerialA));
    QVERIFY(!rig.client.isPinCached());
    QCOMPARE(rig.plugin.methods(), (std::vector<std::string>{"Connect", "GetSN"}));

    // Sending the cached PIN to the other token does not make it B's.
    QCOMPARE(value(rig.client.readerVerifyPin(QString(), true)), 0);
    // The flag makes the client send the cached PIN in place of the empty argument. B accepts it,
    // but a PIN taken from the cache does not move lastCachedCardSn() from A to B.
    QCOMPARE(*rig.plugin.calls().back().arguments.find("pin"), Value(kPin));
    QCOMPARE(rig.client.lastCachedCardSn(), QString(kSerialA));
    QVERIFY(!rig.client.isPinCached());
    QCOMPARE(value(rig.client.readerVerifyNotePas(QString(), true)), 0);
    QCOMPARE(*rig.plugin.calls().back().arguments.find("pin"), Value("kvNOTE-1"));
    QCOMPARE(rig.client.lastCachedCardSn(), QString(kSerialA));
  }

  // The version is not read again when the cached token returns. The plug-in would now answer 9,
  // but "GetCardVer" is not sent and the stored 5 stays.
  void connectWithCachedPinKeepsVersion() {
    Rig rig;
    rig.token(kSerialA, 5);
    QCOMPARE(value(rig.client.readerConnect(nullptr)), 0);
    QCOMPARE(value(rig.client.readerVerifyPin(kPin)), 0);

    rig.plugin.answer("GetCardVer", i32(9));
    rig.plugin.clearCalls();
    QCOMPARE(value(rig.client.readerConnect(nullptr, true)), 0);
    QCOMPARE(rig.plugin.methods(), (std::vector<std::string>{"Connect", "GetSN"}));
    QCOMPARE(rig.client.currentCardVer(), 5);

    // Without a cached PIN the version is read again.
    Rig fresh;
    fresh.token(kSerialA, 9);
    // Nothing is cached in this client, so asking for the cached token gives 141 even on the first
    // connection. The plain connection after it reads version 9.
    QCOMPARE(value(fresh.client.readerConnect(nullptr, true)), 141);
    QCOMPARE(value(fresh.client.readerConnect(nullptr)), 0);
    QCOMPARE(fresh.client.currentCardVer(), 9);
  }

  // A value is cached when two things hold: the reply is 0 and the value is not empty. kPin with
  // reply 103 fails the first, an empty text with reply 0 fails the second, and in both cases
  // lastCachedCardSn() stays empty too. The PIN and the notepad password follow the same rule.
  void verifyCachesOnlyAcceptedNonEmptyValues() {
    struct Case {
      bool notepad;
      const char* value;
      int reply;
      bool cached;
    };
    const Case cases[] = {
        {false, kPin, 0, true},      {false, kPin, 103, false},      {false, "", 0, false},
        {true, "kvNOTE-1", 0, true}, {true, "kvNOTE-1", 103, false}, {true, "", 0, false},
    };
    for (const Case& c : cases) {
      Rig rig;
      rig.token(kSerialA, 5);
      QCOMPARE(value(rig.client.readerConnect(nullptr)), 0);
      // Set after token(), which has already scripted "VerifyPIN" to answer 0; in the other order
      // the refused case would be accepted.
      rig.plugin.answer(c.notepad ? "VerifyNotePas" : "VerifyPIN", i32(c.reply));
      const int code = c.notepad ? value(rig.client.readerVerifyNotePas(c.value))
                                 : value(rig.client.readerVerifyPin(c.value));
      QCOMPARE(code, c.reply);
      QCOMPARE(rig.client.result(), c.reply);
      const QString& cached = c.notepad ? rig.client.cachedNotePas() : rig.client.cachedPas();
      QCOMPARE(cached, c.cached ? QString(c.value) : QString());
      // Both caches share one serial: accepting either value marks the current token as the cached
      // one.
      QCOMPARE(rig.client.lastCachedCardSn(), c.cached ? QString(kSerialA) : QString());
      QCOMPARE(c.notepad ? rig.client.isPinNoteCached() : rig.client.isPinCached(), c.cached);
      // An empty value must still travel as a text of length 0, not as a missing or null argument.
      // The pointer is checked first because the next comparison dereferences it.
      QCOMPARE(rig.plugin.calls().back().arguments.find("pin")->as_string() != nullptr, true);
      QCOMPARE(*rig.plugin.calls().back().arguments.find("pin")->as_string(), std::string(c.value));
    }
  }

  // With the flag set the argument is ignored: "kvPIN-ignored" does not reach the plug-in and does
  // not replace the cached value. Only the PIN call has is_old_ver, false here for version 5 and
  // true for version 3 in connectOverNfc.
  void verifyWithCachedValuesSendsThemAndKeepsCache() {
    Rig rig;
    rig.token(kSerialA, 5);
    rig.plugin.answer("VerifyPIN", i32(0));
    rig.plugin.answer("VerifyNotePas", i32(0));
    QCOMPARE(value(rig.client.readerConnect(nullptr)), 0);
    QCOMPARE(value(rig.client.readerVerifyPin(kPin)), 0);
    QCOMPARE(value(rig.client.readerVerifyNotePas("kvNOTE-1")), 0);
    rig.plugin.clearCalls();
    QCOMPARE(value(rig.client.readerVerifyPin("kvPIN-ignored", true)), 0);
    QCOMPARE(value(rig.client.readerVerifyNotePas("kvNOTE-ignored", true)), 0);
    const auto calls = rig.plugin.calls();
    QCOMPARE(calls.size(), std::size_t{2});
    QCOMPARE(calls[0].arguments, map({{"pin", Value(kPin)}, {"is_old_ver", Value(false)}}));
    QCOMPARE(calls[1].arguments, map({{"pin", Value("kvNOTE-1")}}));
    QCOMPARE(rig.client.cachedPas(), QString(kPin));
    QCOMPARE(rig.client.cachedNotePas(), QStringLiteral("kvNOTE-1"));
  }

  // An accepted "ChangePIN" or "UnblockPIN" puts the new PIN into the cache, so a later
  // verification from the cache sends kvPIN-5522. Refused with 103 or 105, they leave the old one.
  // The notepad operations leave both caches as they were, even on reply 0. The serial of the
  // cached token stays A in all six cases.
  void changeAndUnblockCacheRules() {
    struct Case {
      const char* method;
      std::function<QCoro::Task<qint64>(CardWire&)> op;
      int reply;
      QString pin;
      QString notePas;
    };
    const QString oldPin(kPin);
    const Case cases[] = {
        {"ChangePIN", [](CardWire& c) { return c.readerChangePin(kPin, "kvPIN-5522"); }, 0,
         "kvPIN-5522", "kvNOTE-1"},
        {"ChangePIN", [](CardWire& c) { return c.readerChangePin(kPin, "kvPIN-5522"); }, 103,
         oldPin, "kvNOTE-1"},
        {"UnblockPIN",
         [](CardWire& c) { return c.readerUnblockPin("kvPUK-87654321", "kvPIN-5522"); }, 0,
         "kvPIN-5522", "kvNOTE-1"},
        {"UnblockPIN",
         [](CardWire& c) { return c.readerUnblockPin("kvPUK-87654321", "kvPIN-5522"); }, 105,
         oldPin, "kvNOTE-1"},
        {"ChangeNotePas", [](CardWire& c) { return c.readerChangeNotePas("kvNOTE-1", "kvNOTE-2"); },
         0, oldPin, "kvNOTE-1"},
        {"UnblockNotePas",
         [](CardWire& c) { return c.readerUnblockNotePas("kvPUK-87654321", "kvNOTE-2"); }, 0,
         oldPin, "kvNOTE-1"},
    };
    for (const Case& c : cases) {
      Rig rig;
      rig.token(kSerialA, 5);
      rig.plugin.answer("VerifyPIN", i32(0));
      rig.plugin.answer("VerifyNotePas", i32(0));
      rig.plugin.answer(c.method, i32(c.reply));
      // The cache has to be filled first, with both values and for a known token; otherwise an
      // unchanged cache could not be told from an empty one.
      QCOMPARE(value(rig.client.readerConnect(nullptr)), 0);
      QCOMPARE(value(rig.client.readerVerifyPin(kPin)), 0);
      QCOMPARE(value(rig.client.readerVerifyNotePas("kvNOTE-1")), 0);
      QCOMPARE(value(c.op(rig.client)), c.reply);
      QCOMPARE(rig.client.result(), c.reply);
      QVERIFY2(rig.client.cachedPas() == c.pin, c.method);
      QVERIFY2(rig.client.cachedNotePas() == c.notePas, c.method);
      QCOMPARE(rig.client.lastCachedCardSn(), QString(kSerialA));
    }
  }

  // An accepted "CreateNote" sets the stored version to 4 without asking the token, whatever it
  // was before: 7 becomes 4. Refused with 110, the version stays 7.
  void createNoteSetsVersionFour() {
    struct Case {
      int reply;
      int version;
    };
    for (const Case c : {Case{0, 4}, Case{110, 7}}) {
      Rig rig;
      rig.token(kSerialA, 7);
      rig.plugin.answer("CreateNote", i32(c.reply));
      QCOMPARE(value(rig.client.readerConnect(nullptr)), 0);
      QCOMPARE(value(rig.client.readerCreateNote()), c.reply);
      QCOMPARE(rig.client.currentCardVer(), c.version);
      QCOMPARE(rig.client.result(), c.reply);
    }
  }

  // GetCardVer() is a plain call that returns the stored version and sends nothing, but it does
  // write result(): 1 while no version is known, 0 otherwise. In the second half it replaces the
  // 103 of the refused PIN, so the error code must be read before it.
  void getCardVerSetsResult() {
    Rig rig;
    QCOMPARE(rig.client.GetCardVer(), 0);
    QCOMPARE(rig.client.result(), 1);
    rig.token(kSerialA, 4);
    QCOMPARE(value(rig.client.readerConnect(nullptr)), 0);
    rig.plugin.answer("VerifyPIN", i32(103));
    QCOMPARE(value(rig.client.readerVerifyPin(kPin)), 103);
    QCOMPARE(rig.client.GetCardVer(), 4);
    QCOMPARE(rig.client.result(), 0);
  }

  // Every operation sends its method with the argument map in order.
  void argumentsOfEachOperation() {
    // Value() as arguments means that the call carries none, which differs from the empty map that
    // "GetGroupList" sends. Maps are listed in the order in which the client fills them.
    struct Case {
      Operation op;
      const char* method;
      Value arguments;
    };
    const Case cases[] = {
        {[](CardWire& c) { return asVariant(c.readerInit()); }, "Init", Value()},
        {[](CardWire& c) { return asVariant(c.readerCheckOneKelvo()); }, "CheckOneKelvo", Value()},
        {[](CardWire& c) { return asVariant(c.readerCheck()); }, "CheckReader",
         map({{"isNFC", Value(false)}})},
        {[](CardWire& c) { return asVariant(c.readerGetDefPUKFlag()); }, "GetDefPUKFlag", Value()},
        {[](CardWire& c) { return asVariant(c.readerVerifyPUK("kvPUK-87654321")); }, "VerifyPUK",
         map({{"pin", Value("kvPUK-87654321")}})},
        {[](CardWire& c) { return asVariant(c.readerVerifyClear("kvWIPE-1")); }, "VerifyClear",
         map({{"pin", Value("kvWIPE-1")}})},
        {[](CardWire& c) { return asVariant(c.readerChangePuk("kvPUK-1", "kvPUK-2")); },
         "ChangePUK", map({{"puk", Value("kvPUK-1")}, {"new_puk", Value("kvPUK-2")}})},
        {[](CardWire& c) { return asVariant(c.readerChangeClearPas("kvWIPE-1", "kvWIPE-2")); },
         "ChangeClear", map({{"pas", Value("kvWIPE-1")}, {"new_pas", Value("kvWIPE-2")}})},
        {[](CardWire& c) { return asVariant(c.readerEncryptMes("тест", 2, "kvPHRASE-ph", "g")); },
         "EncryptMes",
         map({{"mes", Value("тест")},
              {"mode", i32(2)},
              {"pas_phr", Value("kvPHRASE-ph")},
              {"group_name", Value("g")}})},
        {[](CardWire& c) { return asVariant(c.readerDecryptMes("c", 3, "kvPHRASE-ph", "g")); },
         "DecryptMes",
         map({{"mes", Value("c")},
              {"mode", i32(3)},
              {"pas_phr", Value("kvPHRASE-ph")},
              {"group_name", Value("g")}})},
        {[](CardWire& c) {
           // The length is given explicitly so that the buffer is exactly these raw bytes. They
           // must arrive as Bytes and not as text.
           return asVariant(c.readerEncryptFile(QByteArray("\x01\x02", 2), "/t/o", 1, "", "", 257));
         },
         "EncryptFile",
         map({{"enc_buf", Value(Value::Bytes{1, 2})},
              {"dst_file", Value("/t/o")},
              {"mode", i32(1)},
              {"pas_phr", Value("")},
              {"group_name", Value("")},
              {"flag", i32(257)}})},
        {[](CardWire& c) {
           return asVariant(
               c.readerDecryptFile(QByteArray("\x03", 1), "/t/p", 2, "kvPHRASE-x", "y", 0));
         },
         "DecryptFile",
         map({{"enc_buf", Value(Value::Bytes{3})},
              {"dst_file", Value("/t/p")},
              {"mode", i32(2)},
              {"pas_phr", Value("kvPHRASE-x")},
              {"group_name", Value("y")},
              {"flag", i32(0)}})},
        {[](CardWire& c) { return asVariant(c.readerGetGroupList()); }, "GetGroupList",
         Value(Value::Map())},
        {[](CardWire& c) { return asVariant(c.readerCreateGroup("g", "kvPHRASE-ph")); },
         "CreateGroup", map({{"group_name", Value("g")}, {"pas_phr", Value("kvPHRASE-ph")}})},
        {[](CardWire& c) { return asVariant(c.readerRenameGroup("g", "h")); }, "RenameGroup",
         map({{"group_name", Value("g")}, {"new_group_name", Value("h")}})},
        {[](CardWire& c) { return asVariant(c.readerDeleteGroup("g")); }, "DeleteGroup",
         map({{"group_name", Value("g")}})},
        {[](CardWire& c) { return asVariant(c.readerChangePasPhrGroup("g", "kvPHRASE-ph")); },
         "ChangePasPhrGroup", map({{"group_name", Value("g")}, {"pas_phr", Value("kvPHRASE-ph")}})},
        {[](CardWire& c) { return asVariant(c.readerCreateRequestForGroup("kvPHRASE-ph")); },
         "CreateRequestForGroup", map({{"pas_phr", Value("kvPHRASE-ph")}})},
        {[](CardWire& c) { return asVariant(c.readerCreateInviteForGroup("g", "r")); },
         "CreateInviteForGroup", map({{"group_name", Value("g")}, {"group_data", Value("r")}})},
        {[](CardWire& c) {
           return asVariant(c.readerAcceptInviteForGroup("g", "kvPHRASE-ph", "i"));
         },
         "AcceptInviteForGroup",
         map({{"group_name", Value("g")},
              {"pas_phr", Value("kvPHRASE-ph")},
              {"group_data", Value("i")}})},
        {[](CardWire& c) { return asVariant(c.readerCleanCard()); }, "CleanCard",
         map({{"ver", i32(6)}})},
        {[](CardWire& c) { return asVariant(c.readerRepareTracBuf()); }, "RepareTracBuf", Value()},
        {[](CardWire& c) { return asVariant(c.readerReadNote(16, 32)); }, "ReadNote",
         map({{"off", i32(16)}, {"size", i32(32)}})},
        {[](CardWire& c) { return asVariant(c.readerWriteNote(8, QByteArray("ab"))); }, "WriteNote",
         map({{"off", i32(8)},
              {"data", Value(Value::Bytes{'a', 'b'})},
              {"is_second", Value(false)}})},
        {[](CardWire& c) { return asVariant(c.readerClearNote()); }, "ClearNote",
         map({{"ver", i32(6)}})},
        {[](CardWire& c) { return asVariant(c.readerCreateNote()); }, "CreateNote", Value()},
        {[](CardWire& c) { return asVariant(c.readerGetNoteInf()); }, "GetNoteInf",
         map({{"ver", i32(6)}, {"is_second", Value(false)}})},
        {[](CardWire& c) { return asVariant(c.readerChangeNotePolicy()); }, "ChangeNotePolicy",
         map({{"ver", i32(6)}})},
        {[](CardWire& c) { return asVariant(c.readerGetDublData("kvPUK-9")); }, "GetDublData",
         map({{"src_puk", Value("kvPUK-9")}})},
        {[](CardWire& c) { return asVariant(c.readerSetDublData("kvPUK-9", "d")); }, "SetDublData",
         map({{"dst_puk", Value("kvPUK-9")}, {"data", Value("d")}})},
    };
    for (const Case& c : cases) {
      Rig rig;
      // Version 6 is used because several operations send the stored version as "ver"; a 6 in
      // their maps shows that it comes from the connection.
      rig.token(kSerialA, 6);
      rig.plugin.answer(c.method, i32(0));
      QCOMPARE(value(rig.client.readerConnect(nullptr)), 0);
      rig.plugin.clearCalls();
      // The returned value is of no interest here, as every method is answered with a plain 0.
      // Still, value() fails the test if the operation throws or does not finish.
      value(c.op(rig.client));
      const auto calls = rig.plugin.calls();
      QVERIFY2(calls.size() == 1, c.method);
      QVERIFY2(calls[0].method == c.method, c.method);
      QVERIFY2(calls[0].arguments == c.arguments, c.method);
    }
  }

  // An error reply: the guard's message under the operation's name, result
  // -1, and the operation's failure value.
  void channelGuard() {
    // The name column is the operation's name inside the message, and failure is what the caller
    // gets, in the type of that operation: -1, false, an empty text, an empty list or empty bytes.
    // For readerGetError the failure value is the guard's text itself.
    struct Case {
      const char* method;
      const char* name;
      Operation op;
      QVariant failure;
    };
    const Case cases[] = {
        {"Init", "Init", [](CardWire& c) { return asVariant(c.readerInit()); }, QVariant(-1)},
        {"CheckOneKelvo", "CheckOneKelvo",
         [](CardWire& c) { return asVariant(c.readerCheckOneKelvo()); }, QVariant(false)},
        {"CheckReader", "CheckReader", [](CardWire& c) { return asVariant(c.readerCheck()); },
         QVariant(-1)},
        {"GetDefPUKFlag", "readerGetDefPUKFlag",
         [](CardWire& c) { return asVariant(c.readerGetDefPUKFlag()); }, QVariant(false)},
        {"VerifyPIN", "VerifyPIN", [](CardWire& c) { return asVariant(c.readerVerifyPin(kPin)); },
         QVariant(-1)},
        {"VerifyNotePas", "readerVerifyNotePas",
         [](CardWire& c) { return asVariant(c.readerVerifyNotePas("kvNOTE-n")); }, QVariant(-1)},
        {"EncryptMes", "EncryptMes",
         [](CardWire& c) { return asVariant(c.readerEncryptMes("m", 1, "", "")); },
         QVariant(QString())},
        {"EncryptFile", "EncryptFile",
         [](CardWire& c) { return asVariant(c.readerEncryptFile("b", "/o", 1, "", "", 256)); },
         QVariant(-1)},
        {"GetGroupList", "GetGroupList",
         [](CardWire& c) { return asVariant(c.readerGetGroupList()); }, QVariant(QStringList())},
        {"ReadNote", "ReadNote", [](CardWire& c) { return asVariant(c.readerReadNote(0, 4)); },
         QVariant(QByteArray())},
        {"GetNoteInf", "readerGetNoteInf",
         [](CardWire& c) { return asVariant(c.readerGetNoteInf()); },
         QVariant::fromValue(QList<int>())},
        {"GetDublData", "readerGetDublData",
         [](CardWire& c) { return asVariant(c.readerGetDublData("kvPUK-9")); },
         QVariant(QString())},
        {"CreateNote", "CreateNote", [](CardWire& c) { return asVariant(c.readerCreateNote()); },
         QVariant(-1)},
        {"GetError", "GetError", [](CardWire& c) { return asVariant(c.readerGetError()); },
         QVariant(guardText("GetError"))},
    };
    for (const Case& c : cases) {
      Rig rig;
      rig.token(kSerialA, 6);
      QCOMPARE(value(rig.client.readerConnect(nullptr)), 0);
      // Scripted after the connection, so that the connection succeeds and leaves result 0 and
      // version 6. Both matter: with 0 readerGetError does call the plug-in, and the version must
      // survive the failure.
      rig.plugin.answer(c.method, boom());
      QVERIFY2(value(c.op(rig.client)) == c.failure, c.method);
      QVERIFY2(rig.client.result() == -1, c.method);
      QVERIFY2(rig.client.errorMessage() == guardText(c.name), c.method);
      QVERIFY2(rig.client.currentCardVer() == 6, c.method);
      // The message stays with the client: readerGetError asks nothing.
      rig.plugin.clearCalls();
      // After a failure of the channel result() is -1, and that keeps the message on the client's
      // side. Asking the plug-in would replace it with the text of some native error that did not
      // occur.
      QVERIFY2(value(rig.client.readerGetError()) == guardText(c.name), c.method);
      QVERIFY2(rig.plugin.calls().empty(), c.method);
    }
  }

  // MethodError may come without a message. The guard then puts the error code, here
  // "decode-error", where the message would be.
  void errorWithoutMessageNamesItsCode() {
    Rig rig;
    rig.plugin.answer("CheckReader", MethodError{"decode-error", std::nullopt, Value()});
    QCOMPARE(value(rig.client.readerCheck()), -1);
    QCOMPARE(rig.client.errorMessage(),
             QStringLiteral("Ошибка вызова нативной функции CheckReader: decode-error."));
  }

  // An unimplemented method is not turned into a failure value as an error reply is:
  // MissingPluginError passes through to the caller. That is why run() is used here and not
  // value(). The client writes no message, and result() is still the -1 it started with.
  void missingMethodReachesCaller() {
    Rig rig;  // the fake answers not-implemented for everything
    const auto outcome = run(rig.client.readerCheck());
    QVERIFY(outcome.done);
    QVERIFY(!outcome.value);
    QVERIFY(outcome.error);
    bool missing = false;
    try {
      std::rethrow_exception(outcome.error);
    } catch (const MissingPluginError& error) {
      missing = error.method() == "CheckReader";
    }
    QVERIFY(missing);
    QCOMPARE(rig.client.result(), -1);
    QCOMPARE(rig.client.errorMessage(), QString());
  }

  // readerDecryptMes catches both kinds of failure itself, so a missing method gives an empty text
  // and a message here, where readerCheck would throw. Its wording differs from the guard's and
  // includes the error code.
  void decryptMesBuildsItsOwnMessage() {
    struct Case {
      std::optional<channel::MethodReply> reply;
      QString message;
    };
    const Case cases[] = {
        {channel::MethodReply(boom()),
         QStringLiteral("Ошибка вызова функции DecryptMes: native: boom.")},
        {std::nullopt,
         QStringLiteral("Ошибка вызова функции DecryptMes: No implementation found for method "
                        "DecryptMes on channel kelvo.cipher/plugin.")},
    };
    for (const Case& c : cases) {
      Rig rig;
      // Without a scripted answer the fake replies that the method is not implemented, which is
      // the second case.
      if (c.reply) {
        rig.plugin.answer("DecryptMes", *c.reply);
      }
      QCOMPARE(value(rig.client.readerDecryptMes("c", 1, "", "")), QString());
      QCOMPARE(rig.client.result(), -1);
      QCOMPARE(rig.client.errorMessage(), c.message);
    }
  }

  // How a reply without an error changes result(). Empty texts and an empty group list give 1,
  // empty bytes or note information give -1. A filled "ReadNote" or "GetNoteInf" sets 0, while a
  // filled "EncryptMes" leaves the earlier value in place.
  void emptyRepliesSetResult() {
    struct Case {
      const char* method;
      Value reply;
      Operation op;
      int result;
    };
    const Case cases[] = {
        {"EncryptMes", Value(""),
         [](CardWire& c) { return asVariant(c.readerEncryptMes("m", 1, "", "")); }, 1},
        {"EncryptMes", Value("QUJD"),
         [](CardWire& c) { return asVariant(c.readerEncryptMes("m", 1, "", "")); }, 7},
        {"DecryptMes", Value(""),
         [](CardWire& c) { return asVariant(c.readerDecryptMes("m", 1, "", "")); }, 1},
        {"GetGroupList", Value(Value::List{}),
         [](CardWire& c) { return asVariant(c.readerGetGroupList()); }, 1},
        {"CreateRequestForGroup", Value(""),
         [](CardWire& c) { return asVariant(c.readerCreateRequestForGroup("")); }, 1},
        {"ReadNote", Value(Value::Bytes{}),
         [](CardWire& c) { return asVariant(c.readerReadNote(0, 4)); }, -1},
        {"ReadNote", Value(Value::Bytes{1}),
         [](CardWire& c) { return asVariant(c.readerReadNote(0, 4)); }, 0},
        {"GetNoteInf", Value(Value::List{}),
         [](CardWire& c) { return asVariant(c.readerGetNoteInf()); }, -1},
        {"GetNoteInf", Value(Value::List{i32(1024), i32(2)}),
         [](CardWire& c) { return asVariant(c.readerGetNoteInf()); }, 0},
    };
    for (const Case& c : cases) {
      Rig rig;
      // The code 7 is put into result() first so that an operation that does not write it can be
      // seen: "EncryptMes" with a filled reply still shows 7 afterwards.
      rig.plugin.answer("CheckReader", i32(7));
      rig.plugin.answer(c.method, c.reply);
      QCOMPARE(value(rig.client.readerCheck()), 7);
      value(c.op(rig.client));
      QVERIFY2(rig.client.result() == c.result, c.method);
      QVERIFY2(rig.client.errorMessage().isEmpty(), c.method);
    }
  }

  void repliesReachTheCaller() {
    Rig rig;
    // The literals are split because a hex escape takes in every hex digit after it: "\x01alpha"
    // in one piece would be read as \x01a followed by "lpha".
    rig.plugin.answer("GetGroupList", Value(Value::List{Value("\x01"
                                                              "alpha"),
                                                        Value("\x02"
                                                              "beta")}));
    rig.plugin.answer("GetNoteInf", Value(Value::List{i32(1024), i32(2)}));
    rig.plugin.answer("ReadNote", Value(Value::Bytes{0, 255, 7}));
    rig.plugin.answer("GetDefPUKFlag", Value(true));
    QCOMPARE(value(rig.client.readerGetGroupList()), (QStringList{QStringLiteral("\x01"
                                                                                 "alpha"),
                                                                  QStringLiteral("\x02"
                                                                                 "beta")}));
    QCOMPARE(value(rig.client.readerGetNoteInf()), (QList<int>{1024, 2}));
    // The length 3 is needed because the data starts with a zero byte; without it QByteArray would
    // stop there and be empty. The bytes 0 and 255 show that nothing is decoded as text on the
    // way.
    QCOMPARE(value(rig.client.readerReadNote(0, 3)), QByteArray("\x00\xff\x07", 3));
    QCOMPARE(value(rig.client.readerGetDefPUKFlag()), true);
  }

  // On Android readerCheckOneKelvo answers true by itself, and checkNFC and readerDisconnect send
  // nothing for a client with NFC off. On the desktop the plug-in is asked, and a code other than
  // 0, here 124, becomes false with the code kept in result().
  void handheldPlatformsSkipDesktopCalls() {
    Rig android(Platform::kAndroid);
    QCOMPARE(value(android.client.readerCheckOneKelvo()), true);
    QCOMPARE(value(android.client.checkNFC()), false);
    value(asVariant(android.client.readerDisconnect()));
    QVERIFY(android.plugin.calls().empty());

    Rig desktop(Platform::kLinux);
    desktop.plugin.answer("CheckOneKelvo", i32(124));
    QCOMPARE(value(desktop.client.readerCheckOneKelvo()), false);
    QCOMPARE(desktop.client.result(), 124);
    QCOMPARE(desktop.plugin.methods(), std::vector<std::string>{"CheckOneKelvo"});
  }

  // The handheld connection: the prompt, a poll after 200 ms, the session
  // ended when the poll fails, and cancelled when a call fails.
  void connectNfc() {
    // An empty poll means that "PollNFC" is left unscripted and so answered as not implemented.
    // The methods list is the full order of calls, and an empty one marks the desktop platforms,
    // where no prompt opens and no wait happens.
    struct Case {
      const char* what;
      Platform platform;
      bool pressCancel;
      std::optional<channel::MethodReply> poll;
      std::optional<channel::MethodReply> finish;
      int expected;
      std::vector<std::string> methods;
      int closedByProgram;
    };
    const channel::MethodReply found = channel::MethodSuccess{i32(0)};
    const channel::MethodReply none = channel::MethodSuccess{i32(127)};
    const channel::MethodReply done = channel::MethodSuccess{Value()};
    // A found token leaves the session open, with no "FinishNFC", because the connection goes on
    // to use it. Code 127 ends the session and is returned. If "PollNFC" or "FinishNFC" itself
    // fails, "CancelNFC" follows and the answer is -1, so in "finish fails" the 127 is lost. A
    // cancel by the user does not skip the poll: "CancelNFC" goes first, then "PollNFC" and
    // "FinishNFC" as usual.
    const Case cases[] = {
        {"found", Platform::kAndroid, false, found, done, 0, {"PollNFC"}, 1},
        {"not found", Platform::kIOS, false, none, done, 127, {"PollNFC", "FinishNFC"}, 1},
        {"cancelled",
         Platform::kAndroid,
         true,
         none,
         done,
         127,
         {"CancelNFC", "PollNFC", "FinishNFC"},
         0},
        {"poll fails",
         Platform::kAndroid,
         false,
         channel::MethodReply(boom()),
         done,
         -1,
         {"PollNFC", "CancelNFC"},
         1},
        {"poll missing",
         Platform::kAndroid,
         false,
         std::nullopt,
         done,
         -1,
         {"PollNFC", "CancelNFC"},
         1},
        {"finish fails",
         Platform::kIOS,
         false,
         none,
         channel::MethodReply(boom()),
         -1,
         {"PollNFC", "FinishNFC", "CancelNFC"},
         1},
        {"windows", Platform::kWindows, false, found, done, -1, {}, 0},
        {"macos", Platform::kMacOS, false, found, done, -1, {}, 0},
    };
    for (const Case& c : cases) {
      Rig rig(c.platform);
      // Must be set before connectNFC, since the fake prompt reads it at the moment it opens.
      rig.prompts->pressCancel = c.pressCancel;
      if (c.poll) {
        rig.plugin.answer("PollNFC", *c.poll);
      }
      rig.plugin.answer("FinishNFC", *c.finish);
      rig.plugin.answer("CancelNFC", done);
      QVERIFY2(value(rig.client.connectNFC(nullptr)) == c.expected, c.what);
      // The cancel sent from the prompt is not awaited: let it arrive.
      QTRY_VERIFY2_WITH_TIMEOUT(rig.plugin.calls().size() == c.methods.size(), c.what, 5000);
      QVERIFY2(rig.plugin.methods() == c.methods, c.what);
      const bool desktop = c.methods.empty();
      QVERIFY2(rig.prompts->opened == (desktop ? 0 : 1), c.what);
      QVERIFY2(rig.prompts->closedByProgram == c.closedByProgram, c.what);
      // The pause before the poll is made on both handheld platforms, even when the user has
      // already cancelled.
      const std::vector<milliseconds> expectedWaits =
          desktop ? std::vector<milliseconds>{} : std::vector<milliseconds>{milliseconds(200)};
      QVERIFY2(*rig.waits == expectedWaits, c.what);
      for (const auto& call : rig.plugin.calls()) {
        if (call.method == "PollNFC") {
          QVERIFY2(call.arguments == map({{"timeout", i32(20000)}}), c.what);
        }
      }
    }
  }

  void connectOverNfc() {
    // A failed NFC connection is the answer, without a "Connect".
    Rig failing(Platform::kAndroid);
    // Init(true) switches the client to NFC, which makes readerConnect go through connectNFC
    // first.
    failing.client.Init(true);
    failing.plugin.answer("PollNFC", i32(127));
    failing.plugin.answer("FinishNFC", Value());
    QCOMPARE(value(failing.client.readerConnect(nullptr)), 127);
    QCOMPARE(failing.client.result(), 127);
    QCOMPARE(failing.plugin.methods(), (std::vector<std::string>{"PollNFC", "FinishNFC"}));

    // A token found over NFC is then connected as a reader would be; a
    // version 3 token gets the older PIN command.
    Rig rig(Platform::kAndroid);
    rig.client.Init(true);
    // "FinishNFC" is left unscripted on purpose of the path taken: a token that is found does not
    // end the session, so the call is not made.
    rig.token(kSerialA, 3);
    rig.plugin.answer("PollNFC", i32(0));
    QStringList lines;
    const DebugSink previous = setDebugSink([&lines](const QString& line) { lines.append(line); });
    QCOMPARE(value(rig.client.readerConnect(nullptr)), 0);
    setDebugSink(previous);
    QCOMPARE(lines, (QStringList{QStringLiteral("readerConnect: isNFC:true"),
                                 QStringLiteral("connectNFC end")}));
    // Index 0 is "PollNFC", so index 1 is the "Connect" that follows it.
    QCOMPARE(rig.plugin.calls()[1].arguments, map({{"isNFC", Value(true)}}));
    QCOMPARE(value(rig.client.readerVerifyPin(kPin)), 0);
    QCOMPARE(rig.plugin.calls().back().arguments,
             map({{"pin", Value(kPin)}, {"is_old_ver", Value(true)}}));
  }

  // "FinishNFC" needs both conditions, iOS and NFC switched on. An Android client with NFC on
  // sends nothing, and neither does an iOS client with it off.
  void disconnectEndsOnlyIosNfcSessions() {
    struct Case {
      Platform platform;
      bool nfc;
      std::vector<std::string> methods;
    };
    const Case cases[] = {
        {Platform::kIOS, true, {"FinishNFC"}},
        {Platform::kIOS, false, {}},
        {Platform::kAndroid, true, {}},
        {Platform::kLinux, false, {}},
    };
    for (const Case& c : cases) {
      Rig rig(c.platform);
      rig.client.Init(c.nfc);
      rig.plugin.answer("FinishNFC", Value());
      value(asVariant(rig.client.readerDisconnect()));
      QCOMPARE(rig.plugin.methods(), c.methods);
    }
  }

  // Gives every saved field a value other than its default where it can, then checks that the map,
  // a client built from it and that client's own map agree. The result is -1 both here and in a
  // new client, so a separate check restores a different code.
  void jsonRoundTrip() {
    Rig rig;
    rig.token(kSerialA, 5);
    rig.plugin.answer("VerifyPIN", i32(0));
    rig.plugin.answer("VerifyNotePas", i32(0));
    rig.plugin.answer("CheckReader", boom());
    rig.client.Init(true);
    // No token is connected yet, so this PIN is cached without a serial. The "last_cached_card_sn"
    // in the expected map comes from readerVerifyNotePas, which runs after the connection.
    QCOMPARE(value(rig.client.readerVerifyPin(kPin)), 0);
    // NFC is turned off for the connection, which would otherwise begin with the NFC prompt, and
    // turned on again before saving so that "isNFC" is saved as true.
    rig.client.Init(false);
    QCOMPARE(value(rig.client.readerConnect(nullptr)), 0);
    QCOMPARE(value(rig.client.readerVerifyNotePas("kvNOTE-1")), 0);
    // The failure fills "error_message" and sets "result" to -1 but leaves the caches, the serials
    // and the version alone.
    QCOMPARE(value(rig.client.readerCheck()), -1);
    rig.client.Init(true);

    const QVariantMap json = rig.client.toJson();
    const QVariantMap expected{
        {"cached_pas", QString(kPin)},
        {"cached_note_pas", QStringLiteral("kvNOTE-1")},
        {"last_cached_card_sn", QString(kSerialA)},
        {"current_card_sn", QString(kSerialA)},
        {"current_card_ver", 5},
        {"error_message", guardText("CheckReader")},
        {"result", -1},
        {"isNFC", true},
    };
    QCOMPARE(json, expected);

    const CardWire copy(&rig.messenger, json);
    QCOMPARE(copy.toJson(), expected);
    QCOMPARE(copy.isNFC(), true);
    // A map with only one key is enough to build a client. The code is above the int32 range and
    // must come back from the map as the same positive number.
    QCOMPARE(CardWire(&rig.messenger, QVariantMap{{"result", qint64{0x8010001D}}}).result(),
             qint64{0x8010001D});
    QCOMPARE(copy.currentCardVer(), 5);
    QVERIFY(copy.isPinCached());
    QVERIFY(copy.isPinNoteCached());

    const CardWire fresh(&rig.messenger);
    QCOMPARE(fresh.toJson(), (QVariantMap{{"cached_pas", QString()},
                                          {"cached_note_pas", QString()},
                                          {"last_cached_card_sn", QString()},
                                          {"current_card_sn", QString()},
                                          {"current_card_ver", 0},
                                          {"error_message", QString()},
                                          {"result", -1},
                                          {"isNFC", false}}));
  }

  // The application replaces its client while a call of the old one is
  // pending: the old object stays alive until that operation has ended
  // (every one of its channel calls, and the state it writes after each),
  // the result reaches the awaiting coroutine, and the new client is left
  // alone. Freeing the old object early shows up as a use after free under
  // the sanitizers.
  void replacedClientFinishesItsPendingOperation() {
    // Here create() gives shared ownership, and a pending operation holds a share of its client.
    // The test therefore watches the old object through a weak_ptr, which does not keep it alive.
    Rig rig;
    rig.token(kSerialA, 5);
    const auto environment = Rig::environment(Platform::kLinux, rig.waits, rig.prompts);
    std::shared_ptr<CardWire> current = CardWire::create(&rig.messenger, environment);
    const std::weak_ptr<CardWire> old = current;
    auto outcome = std::make_shared<Outcome<qint64>>();
    // drive() starts the operation and returns at the first wait for a reply, unlike value(),
    // which runs it to the end. The outcome is shared because the operation writes to it later,
    // from the event loop.
    drive(current->readerConnect(nullptr), outcome);
    QVERIFY(!outcome->done);  // waiting for the reply to "Connect"

    // This drops the test's last owning pointer to the old client, so from here on only the
    // pending operation keeps it alive.
    current = CardWire::create(&rig.messenger, environment);
    QVERIFY(!old.expired());
    QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 5000);
    QVERIFY(!outcome->error);
    // -99 is not a code the script can produce, so a missing value shows up as a mismatch rather
    // than as success.
    QCOMPARE(outcome->value.value_or(-99), qint64{0});
    // Polled and not checked at once, because the operation may let go of its client a little
    // after the outcome has been written.
    QTRY_VERIFY_WITH_TIMEOUT(old.expired(), 5000);
    // One set of calls, all from the old client: creating the new one sends nothing, and its
    // fields still have their initial values.
    QCOMPARE(rig.plugin.methods(), (std::vector<std::string>{"Connect", "GetSN", "GetCardVer"}));
    QCOMPARE(current->result(), -1);
    QVERIFY(current->currentCardSn().isEmpty());
    QCOMPARE(current->currentCardVer(), 0);
  }

  // A worker thread with its own event loop and its own client built from
  // the JSON state: replies come back on the worker thread.
  void callsFromWorkerThread() {
    Rig rig;
    rig.token(kSerialA, 5);
    rig.plugin.answer("VerifyPIN", i32(0));
    rig.plugin.answer("EncryptMes", Value("QUJD"));
    QCOMPARE(value(rig.client.readerConnect(nullptr)), 0);
    QCOMPARE(value(rig.client.readerVerifyPin(kPin)), 0);
    rig.plugin.clearCalls();

    // Filled on the worker and read on the test's thread. Only done is atomic: it is stored with
    // release after the other fields and loaded with acquire before they are read, so the plain
    // fields are complete by then.
    struct Seen {
      QAtomicInt done = 0;
      int verify = -99;
      QString cipher;
      bool onWorker = false;
    };
    auto seen = std::make_shared<Seen>();
    QThread worker;
    QObject anchor;
    // An object without a parent can be moved to another thread. Calls invoked on the anchor then
    // run in the worker's event loop.
    anchor.moveToThread(&worker);
    worker.start();
    // The state is copied out on this thread, so the worker builds its own client from the map and
    // does not touch rig.client.
    const QVariantMap json = rig.client.toJson();
    channel::BinaryMessenger* messenger = &rig.messenger;
    // The inner lambda captures nothing and takes its data as parameters, which are copied into
    // the coroutine frame. The outer lambda returns at the first co_await and is then destroyed,
    // so captures used after that point would be gone.
    QMetaObject::invokeMethod(&anchor, [seen, json, messenger, thread = &worker] {
      [](auto seen, QVariantMap json, channel::BinaryMessenger* messenger,
         QThread* thread) -> QCoro::Task<void> {
        // The client lives in the coroutine frame, so it outlasts both awaited calls and belongs
        // to the worker thread from the start.
        CardWire client(messenger, json);
        seen->verify = co_await client.readerVerifyPin(QString(), true);
        // Taken after co_await, so it tells on which thread the reply resumed the coroutine. The
        // second call is checked as well and combined with the first.
        seen->onWorker = QThread::currentThread() == thread;
        seen->cipher = co_await client.readerEncryptMes("m", 1, "", "");
        seen->onWorker = seen->onWorker && QThread::currentThread() == thread;
        seen->done.storeRelease(1);
      }(seen, json, messenger, thread);
    });
    QTRY_VERIFY_WITH_TIMEOUT(seen->done.loadAcquire() == 1, 5000);
    // The thread must have ended before worker goes out of scope, because destroying a running
    // QThread aborts the program.
    worker.quit();
    QVERIFY(worker.wait(5000));
    QCOMPARE(seen->verify, 0);
    QCOMPARE(seen->cipher, QStringLiteral("QUJD"));
    QVERIFY(seen->onWorker);
    const auto calls = rig.plugin.calls();
    QCOMPARE(calls.size(), std::size_t{2});
    // The PIN and is_old_ver can only come from the map: the call passed an empty text, and this
    // client never connected. Version 5, restored from it, gives false.
    QCOMPARE(calls[0].arguments, map({{"pin", Value(kPin)}, {"is_old_ver", Value(false)}}));
  }
};

}  // namespace kelvo::client::test

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The application object must exist before the tests run, since replies, queued calls and the
  // QTRY waits depend on its event loop.
  QCoreApplication app(argc, argv);
  kelvo::client::test::CardWireTest test;
  // The number of failed tests becomes the exit code, so 0 means that all passed.
  return QTest::qExec(&test, argc, argv);
}

#include "card_wire_test.moc"
