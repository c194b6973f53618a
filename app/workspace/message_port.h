// Message ports between threads: a ReceivePort lives on one thread and
// delivers what is sent to it, in order, as `received` on that thread; its
// SendPort is a small handle that any thread may copy and send through. A
// closed (or destroyed) port drops what is sent to it afterwards, so a
// sender never needs to know whether anyone still listens.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QVariant>

#include <memory>

namespace kelvo::app {

class ReceivePort;

class SendPort {
 public:
  SendPort() = default;
  // Queues `message` to the port's thread. False when the port is closed
  // (the message is dropped).
  bool send(const QVariant& message) const;
  bool isValid() const { return target_ != nullptr; }

 private:
  friend class ReceivePort;
  struct Target;
  explicit SendPort(std::shared_ptr<Target> target) : target_(std::move(target)) {}
  std::shared_ptr<Target> target_;
};

class ReceivePort : public QObject {
  Q_OBJECT
 public:
  explicit ReceivePort(QObject* parent = nullptr);
  ~ReceivePort() override;

  SendPort sendPort() const { return SendPort(target_); }
  // Nothing more is delivered, including messages already queued.
  void close();

 signals:
  void received(const QVariant& message);

 private:
  std::shared_ptr<SendPort::Target> target_;
};

}  // namespace kelvo::app

Q_DECLARE_METATYPE(kelvo::app::SendPort)
