// The screen-awake hold against a stand-in for the desktop's
// org.freedesktop.ScreenSaver service on a private session bus. The stand-in
// is registered on a connection of its own, so the hold's calls really go
// over the bus; it answers from this thread's event loop, so a hold created
// and released without running the loop is released before its reply.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "screen_awake.h"

namespace kelvo::app::test {
namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kFakeConnection = QStringLiteral("fake");

struct InhibitCall {
  QString application;
  QString reason;
  uint cookie;
};

// Hands out cookies and records what it was asked.
class FakeScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
 public:
  QList<InhibitCall> inhibits;
  QList<uint> uninhibits;

 public slots:
  uint Inhibit(const QString& application, const QString& reason) {
    // Far from 0 and 1, which a hold sending a made-up cookie would use.
    const uint cookie = nextCookie_;
    nextCookie_ += 7;
    inhibits.append({application, reason, cookie});
    return cookie;
  }
  void UnInhibit(uint cookie) { uninhibits.append(cookie); }
  bool GetActive() { return false; }

 private:
  uint nextCookie_ = 4242;
};

// Every message Qt reports while a check runs, passed on to the test's own
// handler as well. Qt's D-Bus thread may report too, hence the lock.
QMutex messagesLock;
QStringList messages;
QtMessageHandler testHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  {
    QMutexLocker locker(&messagesLock);
    messages.append(text);
  }
  testHandler(type, context, text);
}

// Waits until every call sent on the session connection before it has been
// answered and the answer handled: the bus delivers one connection's calls
// and their replies in order, and the handlers of the replies run in the
// same order.
bool settle() {
  QDBusPendingCallWatcher probe(QDBusConnection::sessionBus().asyncCall(
      QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetActive"))));
  bool answered = false;
  QObject::connect(&probe, &QDBusPendingCallWatcher::finished, [&answered] { answered = true; });
  return QTest::qWaitFor([&answered] { return answered; }, 5000);
}

}  // namespace

class ScreenAwakeTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void holdGivesItsOwnCookieBackOnce_data();
  void holdGivesItsOwnCookieBackOnce();
  void twoHoldsEachGiveTheirOwnCookieBack();
  void missingServiceIsSilentAndLeavesNothing();

 private:
  QTemporaryDir busDir_;
  QProcess bus_;
  FakeScreenSaver fake_;
};

void ScreenAwakeTest::initTestCase() {
  // A bus of the test's own that can start no service: nothing on the
  // machine answers in the stand-in's place.
  QVERIFY(busDir_.isValid());
  QFile config(busDir_.filePath(QStringLiteral("bus.conf")));
  QVERIFY(config.open(QIODevice::WriteOnly));
  config.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                   .arg(busDir_.path())
                   .toUtf8());
  config.close();

  // Before anything asks for the session bus.
  bus_.start(QStringLiteral("dbus-daemon"),
             {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
              QStringLiteral("--print-address=1")});
  QVERIFY2(bus_.waitForStarted(5000), "dbus-daemon did not start (scripts/install-deps.sh)");
  QVERIFY(bus_.waitForReadyRead(5000));
  const QByteArray address = bus_.readLine().trimmed();
  qputenv("DBUS_SESSION_BUS_ADDRESS", address);

  QDBusConnection fakeBus =
      QDBusConnection::connectToBus(QString::fromLatin1(address), kFakeConnection);
  QVERIFY(fakeBus.isConnected());
  QVERIFY(fakeBus.registerObject(kPath, &fake_, QDBusConnection::ExportAllSlots));
  QVERIFY(fakeBus.registerService(kService));
  QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void ScreenAwakeTest::cleanupTestCase() {
  QDBusConnection::disconnectFromBus(kFakeConnection);
  if (bus_.state() != QProcess::NotRunning) {
    bus_.kill();
    bus_.waitForFinished(5000);
  }
}

void ScreenAwakeTest::init() {
  QVERIFY(settle());
  fake_.inhibits.clear();
  fake_.uninhibits.clear();
}

void ScreenAwakeTest::holdGivesItsOwnCookieBackOnce_data() {
  QTest::addColumn<bool>("replyFirst");
  QTest::addColumn<int>("releases");
  QTest::newRow("destroyed after the reply") << true << 0;
  QTest::newRow("released twice after the reply, then destroyed") << true << 2;
  QTest::newRow("destroyed before the reply") << false << 0;
  QTest::newRow("released twice before the reply, then destroyed") << false << 2;
}

void ScreenAwakeTest::holdGivesItsOwnCookieBackOnce() {
  QFETCH(bool, replyFirst);
  QFETCH(int, releases);
  {
    ScreenAwakeHold hold;
    if (replyFirst) {
      QVERIFY(settle());
      QCOMPARE(fake_.inhibits.size(), 1);
      // Held while the hold lives.
      QVERIFY(fake_.uninhibits.isEmpty());
    } else {
      // The stand-in cannot have answered: this thread ran no event loop.
      QVERIFY(fake_.inhibits.isEmpty());
    }
    for (int i = 0; i < releases; ++i) {
      hold.release();
    }
  }
  QTRY_COMPARE(fake_.uninhibits.size(), 1);
  // Nothing more follows.
  QVERIFY(settle());
  QCOMPARE(fake_.inhibits.size(), 1);
  QCOMPARE(fake_.inhibits[0].application, QStringLiteral("Kelvo Cipher"));
  QVERIFY(!fake_.inhibits[0].reason.isEmpty());
  QCOMPARE(fake_.uninhibits, QList<uint>{fake_.inhibits[0].cookie});
}

void ScreenAwakeTest::twoHoldsEachGiveTheirOwnCookieBack() {
  auto first = std::make_unique<ScreenAwakeHold>();
  auto second = std::make_unique<ScreenAwakeHold>();
  QVERIFY(settle());
  // The stand-in saw the requests in the order the holds were made.
  QCOMPARE(fake_.inhibits.size(), 2);
  const uint firstCookie = fake_.inhibits[0].cookie;
  const uint secondCookie = fake_.inhibits[1].cookie;
  QVERIFY(firstCookie != secondCookie);

  second.reset();
  QTRY_COMPARE(fake_.uninhibits, QList<uint>{secondCookie});
  first.reset();
  QTRY_COMPARE(fake_.uninhibits, (QList<uint>{secondCookie, firstCookie}));
  QVERIFY(settle());
  QCOMPARE(fake_.inhibits.size(), 2);
  QCOMPARE(fake_.uninhibits.size(), 2);
}

void ScreenAwakeTest::missingServiceIsSilentAndLeavesNothing() {
  QDBusConnection fakeBus(kFakeConnection);
  QVERIFY(fakeBus.unregisterService(kService));
  messages.clear();
  testHandler = qInstallMessageHandler(recordMessage);
  bool errorHandled = false;
  bool registered = false;
  {
    ScreenAwakeHold hold;
    errorHandled = settle();
    // The service comes up while the hold lives: the hold got no cookie, so
    // it must give nothing back to it.
    registered = fakeBus.registerService(kService);
  }
  const bool settled = settle();
  qInstallMessageHandler(testHandler);
  QVERIFY(errorHandled);
  QVERIFY(registered);
  QVERIFY(settled);
  QVERIFY(fake_.inhibits.isEmpty());
  QVERIFY(fake_.uninhibits.isEmpty());
  QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

}  // namespace kelvo::app::test

QTEST_GUILESS_MAIN(kelvo::app::test::ScreenAwakeTest)
#include "screen_awake_test.moc"
