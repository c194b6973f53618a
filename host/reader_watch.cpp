#include "reader_watch.h"

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <QDeadlineTimer>
#include <QMetaObject>

#include <string>
#include <vector>

#include "token_status.h"

namespace kelvo::host {
namespace {

constexpr char kPnpReader[] = "\\\\?PnP?\\Notification";
constexpr DWORD kRetryMs = 1000;

// The reader names of a multi-string.
std::vector<std::string> splitNames(const std::vector<char>& list) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list.size() && list[at] != '\0';) {
    std::string name(&list[at]);
    at += name.size() + 1;
    names.push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> listReaders(SCARDCONTEXT context) {
  DWORD length = 0;
  if (SCardListReaders(context, nullptr, nullptr, &length) != SCARD_S_SUCCESS || length == 0) {
    return {};
  }
  std::vector<char> list(length);
  if (SCardListReaders(context, nullptr, list.data(), &length) != SCARD_S_SUCCESS) {
    return {};
  }
  list.resize(length);
  return splitNames(list);
}

void post(const QList<app::ReaderState>& readers) {
  QMetaObject::invokeMethod(
      &app::TokenStatus::instance(),
      [readers] { app::TokenStatus::instance().setReaders(readers); }, Qt::QueuedConnection);
}

}  // namespace

ReaderWatch::ReaderWatch(QObject* parent) : QThread(parent) {
  setObjectName(QStringLiteral("readerWatch"));
  // The token status is made here, on the thread that makes the watch (the
  // main one), before the watch's thread posts to it: made there first, it
  // and its timers would belong to the watch's thread.
  app::TokenStatus::instance();
}

ReaderWatch::~ReaderWatch() {
  stop();
}

void ReaderWatch::pause(unsigned long ms) {
  QMutexLocker lock(&pauseLock_);
  if (!stopping_) {
    pauseCut_.wait(&pauseLock_, ms);
  }
}

void ReaderWatch::stop() {
  {
    QMutexLocker lock(&pauseLock_);
    stopping_ = true;
    pauseCut_.wakeAll();
  }
  // A cancel sent just before the thread begins to wait finds no wait to
  // end, and that wait would last for ever: it is sent again until the
  // thread has ended.
  constexpr int kCancelAgainMs = 50;
  do {
    if (const auto context = static_cast<SCARDCONTEXT>(context_.load())) {
      SCardCancel(context);
    }
  } while (!wait(QDeadlineTimer(kCancelAgainMs)));
}

void ReaderWatch::run() {
  while (!stopping_) {
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) !=
        SCARD_S_SUCCESS) {
      post({});
      pause(kRetryMs);
      continue;
    }
    context_ = static_cast<std::intptr_t>(context);
    if (stopping_) {
      context_ = 0;
      SCardReleaseContext(context);
      break;
    }
    // One round per set of readers: wait for any change; a change of the
    // pseudo-reader means readers came or went, and the list is read anew.
    std::vector<std::string> names = listReaders(context);
    std::vector<SCARD_READERSTATE> states(names.size() + 1);
    for (std::size_t i = 0; i < names.size(); ++i) {
      states[i].szReader = names[i].c_str();
      states[i].dwCurrentState = SCARD_STATE_UNAWARE;
    }
    states.back().szReader = kPnpReader;
    states.back().dwCurrentState = SCARD_STATE_UNAWARE;
    bool first = true;
    bool again = true;
    while (again && !stopping_) {
      const LONG waited = SCardGetStatusChange(context, first ? 0 : INFINITE, states.data(),
                                               static_cast<DWORD>(states.size()));
      first = false;
      if (waited == SCARD_E_TIMEOUT) {
        continue;
      }
      if (waited != SCARD_S_SUCCESS) {
        // Cancelled, or the service went away: start over.
        again = false;
        if (waited != SCARD_E_CANCELLED) {
          post({});
          pause(kRetryMs);
        }
        break;
      }
      QList<app::ReaderState> readers;
      for (std::size_t i = 0; i + 1 < states.size(); ++i) {
        readers.append({QString::fromUtf8(names[i].c_str()),
                        (states[i].dwEventState & SCARD_STATE_PRESENT) != 0 &&
                            (states[i].dwEventState & SCARD_STATE_MUTE) == 0});
      }
      post(readers);
      const bool readersChanged = (states.back().dwEventState & SCARD_STATE_CHANGED) != 0 &&
                                  states.back().dwCurrentState != SCARD_STATE_UNAWARE;
      for (SCARD_READERSTATE& state : states) {
        state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
      }
      if (readersChanged || listReaders(context).size() != names.size()) {
        again = false;
      }
    }
    context_ = 0;
    SCardReleaseContext(context);
  }
}

}  // namespace kelvo::host
