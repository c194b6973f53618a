// The host's start-up steps, shared by kelvo_cipher and the screenshot tour
// so that both show the same window made the same way. In this order, after
// the allocator set-up and the QApplication: setUpApplication, then a
// HostChannels, then the MainWindow.
#pragma once

#include <QApplication>

#include "channel/qt/platform_messenger.h"

namespace kelvo::host {

// The organisation, application name and version the preferences (the
// stored interface language among them) and the About screen use.
void setApplicationNames();

// The names above, the stored interface language (ours and Qt's own texts),
// and the application's fonts.
void setUpApplication(QApplication& application);

// The platform messenger with the token plug-in and then the native file
// channel registered on it, made the messenger of the application's CardWire
// client, with a fresh client. Lives as long as the window.
class HostChannels {
 public:
  HostChannels();
  ~HostChannels();
  HostChannels(const HostChannels&) = delete;
  HostChannels& operator=(const HostChannels&) = delete;

 private:
  channel::qt::PlatformMessenger messenger_;
  channel::qt::PlatformPluginRegistrar registrar_;
};

}  // namespace kelvo::host
