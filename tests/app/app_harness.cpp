#include "app_harness.h"

#include <qcoro/qcorotimer.h>
#include <QSettings>
#include <QTest>

#include <cstdlib>
#include <iostream>

#include "app_driver.h"
#include "card_utils.h"
#include "card_wire/token_layer.h"
#include "card_wire_plugin.h"
#include "context.h"
#include "main_page.h"
#include "navigator.h"
#include "reader_watch.h"
#include "token_holds.h"
#include "ui_language.h"

namespace kelvo::app::test {
namespace {

// Lets the token layer's reader records go, as the end of the process
// would: only once the platform thread, their one user, has stopped, and
// after the plug-in's hold of a run, so that its idle end finds no record.
void releaseReaders() {
  plugin::TokenHolds::Instance().EndAll();
  for (ReaderStruct** reader : {&cur_context.reader, &cur_context.second_reader}) {
    if (*reader != nullptr) {
      CloseReader(*reader);
      FreeReaderStruct(*reader);
      *reader = nullptr;
    }
  }
  CloseReaderContext();
}

}  // namespace

AppHarness::AppHarness(const std::string& name, int port) {
  setenv("KELVO_ADMIN_CODE", "0102030405060708", 1);  // the demo tokens' code
  QCoreApplication::setOrganizationName(QStringLiteral("Kelvo"));
  QCoreApplication::setApplicationName(QStringLiteral("Kelvo Cipher"));
  // Preferences in a folder of this test's own.
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_.path());
  QSettings().clear();
  // The tests look for the Russian texts, whatever the machine's locale.
  i18n::install(i18n::Language::Russian);

  pcsc_ = std::make_unique<kelvo::test::PcscEnv>(name, port);
  messenger_ = std::make_unique<channel::qt::PlatformMessenger>();
  registrar_ = std::make_unique<channel::qt::PlatformPluginRegistrar>(*messenger_);
  CardWirePlugin::RegisterWithRegistrar(registrar_.get());
  setPluginMessenger(messenger_.get());
  renewCardWire();
  ClearGroupList();
}

AppHarness::~AppHarness() {
  readers_.reset();
  window_.reset();
  // Pending replies and deferred deletions first.
  waitFor([] { return false; }, 100);
  releaseCardWire();
  setPluginMessenger(nullptr);
  registrar_.reset();
  messenger_.reset();
  releaseReaders();
  pcsc_.reset();
}

std::string AppHarness::addToken(const std::string& token, const std::string& options, int slot) {
  const std::string state = pcsc_->Provision(token, options);
  // Insert is tried only once there is a state file; a token that was provisioned but not inserted
  // also gives an empty path.
  if (state.empty() || !pcsc_->Insert(token, state, slot)) {
    return {};
  }
  return state;
}

MyApp* AppHarness::start() {
  window_.reset();
  renewCardWire();
  window_ = std::make_unique<QWidget>();
  window_->setObjectName(QStringLiteral("testWindow"));
  window_->resize(480, 800);
  // The window owns this widget as its parent; app_ is a plain pointer and is set anew for each
  // window.
  app_ = new MyApp(window_.get());
  app_->resize(window_->size());
  window_->show();
  window_->activateWindow();
  if (!QTest::qWaitForWindowExposed(window_.get())) {
    std::cerr << "the window was not shown\n";
  }
  return app_;
}

void AppHarness::watchReaders() {
  auto watch = std::make_unique<host::ReaderWatch>();
  watch->start();
  readers_ = std::move(watch);
}

void AppHarness::resize(const QSize& size) {
  window_->resize(size);
  app_->resize(size);
}

bool AppHarness::startToMainPage(const QString& pin) {
  if (app_ == nullptr) {
    start();
  }
  auto* button = find<QWidget>(app_, QStringLiteral("startUsbButton"));
  if (button == nullptr) {
    std::cerr << "no start button\n";
    return false;
  }
  click(button);
  // The default-PUK question comes first on a fresh token: decline it.
  QDialog* pin_dialog = nullptr;
  const bool asked = waitFor([&] {
    // A timeout of 0 makes each lookup a single check, so one loop watches for both dialogs and a
    // token that brings no PUK question goes straight on to the PIN.
    if (QDialog* puk = waitForDialog(QStringLiteral("Сообщение"), 0)) {
      if (dialogText(puk).startsWith(QStringLiteral("Установлено значение PUK"))) {
        pressButton(puk, QStringLiteral("Отмена"));
      }
    }
    pin_dialog = waitForDialog(QStringLiteral("ПИН код"), 0);
    return pin_dialog != nullptr;
  });
  if (!asked) {
    std::cerr << "no PIN dialog\n";
    return false;
  }
  auto* field = find<QWidget>(pin_dialog, QStringLiteral("passwordField"));
  if (field == nullptr) {
    std::cerr << "no PIN field\n";
    return false;
  }
  typeInto(field, pin);
  pressButton(pin_dialog, QStringLiteral("ОК"));
  return waitFor([this] {
    return app_->navigator()->top() != nullptr &&
           qobject_cast<MainPage*>(app_->navigator()->top()) != nullptr;
  });
}

void AppHarness::useInstantWaits() {
  client::CardWireEnvironment environment;
  // The requested time is ignored: a wait of 1000 ms takes about 1 ms. The coroutine still
  // suspends, so the event loop gets its turn.
  environment.wait = [](std::chrono::milliseconds) -> QCoro::Task<void> {
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
  };
  setCardWireEnvironment(std::move(environment));
}

}  // namespace kelvo::app::test
