// The binary messenger of the desktop application: every channel handler runs
// on one platform thread, one call at a time in arrival order, and each reply
// comes back on the event loop of the thread that sent the call.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "channel/binary_messenger.h"
#include "channel/plugin_registrar.h"

class QObject;
class QThread;

namespace kelvo::channel::qt {

// Needs a QCoreApplication (or a subclass) for as long as it lives.
//
// Send may be called from any thread that runs a Qt event loop (the
// user-interface thread, a QThread with exec(), the platform thread itself):
// the call is queued to the platform thread and the reply is queued back to
// the sender's thread, so the sender never blocks on a handler. A reply to a
// thread that has ended by then is dropped, and its callback destroyed, on
// the thread that answered.
//
// Every handler receives a reply callable that answers once; later calls are
// ignored, and letting every copy of it go unanswered (also when a handler
// throws) sends the empty reply, so no sender waits forever. Message buffers
// are moved from sender to handler and back, never copied.
class PlatformMessenger final : public BinaryMessenger {
 public:
  PlatformMessenger();
  // Calls queued before destruction are handled first, then the platform
  // thread stops; calls sent while it is stopping get the empty reply.
  // Must not run on the platform thread.
  ~PlatformMessenger() override;

  PlatformMessenger(const PlatformMessenger&) = delete;
  PlatformMessenger& operator=(const PlatformMessenger&) = delete;

  // Thread-safe; takes effect for calls handled afterwards.
  void SetHandler(const std::string& channel, Handler handler) override;
  void Send(const std::string& channel, Message message, Reply on_reply) override;

  // The thread every handler runs on.
  QThread* platform_thread() const { return thread_.get(); }

 private:
  class PendingReply;
  void Dispatch(const std::string& channel, Message message,
                std::shared_ptr<PendingReply> pending);

  std::unique_ptr<QThread> thread_;
  QObject* runner_;  // lives on the platform thread; deleted after it stops

  std::mutex mutex_;  // guards what follows
  std::unordered_map<std::string, std::shared_ptr<const Handler>> handlers_;
  bool stopping_ = false;
};

// Hands plug-ins the platform messenger, which must outlive the registrar.
class PlatformPluginRegistrar final : public PluginRegistrar {
 public:
  explicit PlatformPluginRegistrar(PlatformMessenger& messenger) : messenger_(&messenger) {}
  BinaryMessenger* messenger() override { return messenger_; }

 private:
  PlatformMessenger* messenger_;
};

}  // namespace kelvo::channel::qt
