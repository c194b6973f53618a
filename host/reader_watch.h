// ReaderWatch: follows the PC/SC readers and the cards in them on a thread
// of its own, with a PC/SC context of its own, and hands every change to
// the application's token status on the main thread. It blocks in
// SCardGetStatusChange (no polling: no CPU while nothing changes), watches
// the "\\?PnP?\Notification" pseudo-reader for readers coming and going,
// and never connects to a card or sends it a command, so it cannot disturb
// an operation under way. When the PC/SC service is not there it tries
// again every second.
#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <cstdint>

namespace kelvo::host {

class ReaderWatch : public QThread {
  Q_OBJECT
 public:
  explicit ReaderWatch(QObject* parent = nullptr);
  // Stops the thread (cancelling its wait) and waits for it.
  ~ReaderWatch() override;

  void stop();

 protected:
  void run() override;

 private:
  // Waits `ms` before trying the service again; stop() cuts it short.
  void pause(unsigned long ms);

  QMutex pauseLock_;
  QWaitCondition pauseCut_;
  std::atomic<bool> stopping_{false};
  // The context the thread waits on, for SCardCancel from another thread.
  std::atomic<std::intptr_t> context_{0};
};

}  // namespace kelvo::host
