// CardWire end to end: the real CardWirePlugin registered on the platform
// messenger, a virtual token over pcscd, and the client's coroutines on this
// thread's event loop.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>

#include <memory>
#include <string>

#include "card_wire.h"
#include "card_wire/plugin_channel.h"
#include "card_wire/token_layer.h"
#include "card_wire_plugin.h"
#include "channel/qt/platform_messenger.h"
#include "context.h"
#include "pcsc_env.h"
#include "run_task.h"
#include "token_holds.h"
#include "test_secrets.h"

namespace {

using kelvo::client::CardWire;
using kelvo::client::test::run;
using kelvo::test::PcscEnv;

constexpr int kPort = 36180;
using kelvo::test::secrets::kPin;
constexpr char kSerial[] = "4B454C564F0F01";

// Lets the token layer's reader records go, as the end of the process would:
// only once the platform thread, their one user, has stopped.
void ReleaseReaders() {
  // The plug-in's hold of a run first, so that its idle end finds no record.
  kelvo::plugin::TokenHolds::Instance().EndAll();
  for (ReaderStruct** reader : {&cur_context.reader, &cur_context.second_reader}) {
    if (*reader != nullptr) {
      CloseReader(*reader);
      FreeReaderStruct(*reader);
      *reader = nullptr;
    }
  }
  CloseReaderContext();
}

template <typename T>
T valueOf(QCoro::Task<T> task) {
  auto outcome = run(std::move(task));
  EXPECT_TRUE(outcome.done) << "operation did not end in time";
  EXPECT_FALSE(outcome.error) << "operation threw";
  return outcome.value.value_or(T());
}

TEST(ClientOverPcsc, ConnectVerifyAndMessageRoundTrip) {
  setenv("KELVO_ADMIN_CODE", "0102030405060708", 1);  // the demo tokens' code
  PcscEnv env("client", kPort);
  ASSERT_TRUE(env.started());
  const std::string state = env.Provision("a", std::string("--serial ") + kSerial);
  ASSERT_FALSE(state.empty());
  ASSERT_TRUE(env.Insert("a", state, 0));

  {
    kelvo::channel::qt::PlatformMessenger messenger;
    kelvo::channel::qt::PlatformPluginRegistrar registrar(messenger);
    kelvo::CardWirePlugin::RegisterWithRegistrar(&registrar);
    CardWire client(&messenger);

    EXPECT_EQ(valueOf(client.readerInit()), 0);
    EXPECT_TRUE(valueOf(client.readerCheckOneKelvo()));
    ASSERT_EQ(valueOf(client.readerConnect(nullptr)), 0);
    EXPECT_EQ(client.currentCardSn(), QString(kSerial));
    EXPECT_GT(client.currentCardVer(), 0);

    // A wrong PIN is refused and not cached; the native side explains why.
    EXPECT_NE(valueOf(client.readerVerifyPin("9999")), 0);
    EXPECT_FALSE(client.isPinCached());
    EXPECT_FALSE(valueOf(client.readerGetError()).isEmpty());

    ASSERT_EQ(valueOf(client.readerVerifyPin(kPin)), 0);
    EXPECT_TRUE(client.isPinCached());

    const QString plain = QStringLiteral("через клиента");
    const QString cipher = valueOf(client.readerEncryptMes(plain, 1, "kvPHRASE-client", ""));
    ASSERT_FALSE(cipher.isEmpty());
    EXPECT_NE(cipher, plain);
    EXPECT_EQ(valueOf(client.readerDecryptMes(cipher, 1, "kvPHRASE-client", "")), plain);

    // A reconnect to the same token with the PIN cached keeps the session.
    ASSERT_EQ(valueOf(client.readerConnect(nullptr, true)), 0);
    EXPECT_EQ(valueOf(client.readerVerifyPin(QString(), true)), 0);

    // The desktop handler has no NFC transport: connectNFC's failed poll ends
    // in -1, after its cancel call.
    const auto nfc = run(client.connectNFC(nullptr));
    ASSERT_TRUE(nfc.done);
    EXPECT_EQ(nfc.value, -1);

    messenger.SetHandler(kelvo::kPluginChannelName, nullptr);
  }
  ReleaseReaders();
  EXPECT_TRUE(env.Remove("a"));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
