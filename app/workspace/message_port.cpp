#include "message_port.h"

#include <mutex>

namespace kelvo::app {

// What the handles share with their port: the port while it is open.
struct SendPort::Target {
  std::mutex mutex;
  ReceivePort* port = nullptr;
};

bool SendPort::send(const QVariant& message) const {
  if (!target_) {
    return false;
  }
  const std::lock_guard lock(target_->mutex);
  ReceivePort* port = target_->port;
  if (port == nullptr) {
    return false;
  }
  // Runs on the port's thread; Qt drops it if the port is gone by then, and
  // the check drops it if the port was closed meanwhile.
  QMetaObject::invokeMethod(
      port,
      [target = target_, message] {
        ReceivePort* open = nullptr;
        {
          const std::lock_guard lock(target->mutex);
          open = target->port;
        }
        if (open != nullptr) {
          emit open->received(message);
        }
      },
      Qt::QueuedConnection);
  return true;
}

ReceivePort::ReceivePort(QObject* parent)
    : QObject(parent), target_(std::make_shared<SendPort::Target>()) {
  target_->port = this;
}

ReceivePort::~ReceivePort() {
  close();
}

void ReceivePort::close() {
  const std::lock_guard lock(target_->mutex);
  target_->port = nullptr;
}

}  // namespace kelvo::app
