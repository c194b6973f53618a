// The application as a test runs it: the real token plug-in on the platform
// messenger (as the host registers it), a private pcscd with virtual tokens
// in its two reader slots, preferences in a folder of the test's own, and
// the application's root in a shown window.
#pragma once

#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <string>

#include "channel/qt/platform_messenger.h"
#include "my_app.h"
#include "pcsc_env.h"
#include "test_secrets.h"

namespace kelvo::app::test {

// The PIN of the tokens the tests provision (PcscEnv::Provision).
using kelvo::test::secrets::kPin;

class AppHarness {
 public:
  // `name` names the test's pcscd folder; `port` is its first reader slot's
  // TCP port (each test program its own).
  AppHarness(const std::string& name, int port);
  ~AppHarness();

  kelvo::test::PcscEnv& pcsc() { return *pcsc_; }
  // Provisions a token with `options` (kelvo_vtoken init) and inserts it
  // into `slot`; the state file's path, or "" on failure.
  std::string addToken(const std::string& token, const std::string& options, int slot);

  // Shows a new window with the application's root (the start screen);
  // the previous one goes.
  MyApp* start();
  MyApp* app() const { return app_; }
  QWidget* window() const { return window_.get(); }
  // Starts the host's reader watch (the token status follows the private
  // pcscd's readers); tests that do not look at the status leave it off.
  void watchReaders();
  // Resizes the window and the application's root with it.
  void resize(const QSize& size);

  // Drives the start screen to the main page with one token attached:
  // "Старт с USB", no PUK change, the tokens' PIN. False on any surprise.
  bool startToMainPage(const QString& pin = QString::fromLatin1(kPin));

  // Lets the client's one-second waits after a failed connection pass at
  // once.
  static void useInstantWaits();

 private:
  QTemporaryDir settingsDir_;
  std::unique_ptr<kelvo::test::PcscEnv> pcsc_;
  std::unique_ptr<channel::qt::PlatformMessenger> messenger_;
  std::unique_ptr<channel::qt::PlatformPluginRegistrar> registrar_;
  std::unique_ptr<QWidget> window_;
  std::unique_ptr<QObject> readers_;
  MyApp* app_ = nullptr;
};

}  // namespace kelvo::app::test
