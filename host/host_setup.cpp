#include "host_setup.h"

#include <QDesktopServices>
#include <QUrl>

#include <utility>

#include "card_utils.h"
#include "card_wire_plugin.h"
#include "file_worker.h"
#include "fonts.h"
#include "host/native_file_channel.h"
#include "translations.h"

namespace kelvo::host {

void setApplicationNames() {
  QCoreApplication::setOrganizationName(QStringLiteral("Kelvo"));
  QCoreApplication::setApplicationName(QStringLiteral("Kelvo Cipher"));
  QCoreApplication::setApplicationVersion(QStringLiteral(KELVO_VERSION));
}

void setUpApplication(QApplication&) {
  setApplicationNames();
  // The desktop entry's name: the desktop matches the windows to the entry
  // (its name and icon) by it.
  QGuiApplication::setDesktopFileName(QStringLiteral(KELVO_APP_ID));
  // The stored interface language, before any widget is built, so that the
  // first frame is already in it.
  app::installStoredLanguage();
  app::loadApplicationFonts();
}

HostChannels::HostChannels() : registrar_(messenger_) {
  CardWirePlugin::RegisterWithRegistrar(&registrar_);
  NativeFileChannel::Options files;
  files.open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  NativeFileChannel::RegisterWithRegistrar(&registrar_, std::move(files));
  app::setPluginMessenger(&messenger_);
  app::renewCardWire();
}

HostChannels::~HostChannels() {
  // A file worker still running ends while the channel still answers it.
  app::stopAllFileWorkers();
  app::releaseCardWire();
  app::setPluginMessenger(nullptr);
}

}  // namespace kelvo::host
