// kelvo_cipher: the desktop host. In this order: the allocator set-up
// (before any thread starts), the Qt application with its Russian
// translations, the platform messenger with the token plug-in and then the
// native file channel registered on it, and only then the window with the
// application's screens.
#include <QApplication>

#include "allocator_tuning.h"
#include "card_utils.h"
#include "card_wire_plugin.h"
#include "channel/qt/platform_messenger.h"
#include "host/native_file_channel.h"
#include "main_window.h"

int main(int argc, char** argv) {
  kelvo::host::TuneAllocatorForFileBlocks();

  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Kelvo"));
  QApplication::setApplicationName(QStringLiteral("Kelvo Cipher"));
  QApplication::setApplicationVersion(QStringLiteral(KELVO_VERSION));

  kelvo::channel::qt::PlatformMessenger messenger;
  kelvo::channel::qt::PlatformPluginRegistrar registrar(messenger);
  kelvo::CardWirePlugin::RegisterWithRegistrar(&registrar);
  kelvo::host::NativeFileChannel::RegisterWithRegistrar(&registrar);
  kelvo::app::setPluginMessenger(&messenger);
  kelvo::app::renewCardWire();

  kelvo::host::MainWindow window;
  window.show();
  const int code = QApplication::exec();
  kelvo::app::releaseCardWire();
  return code;
}
