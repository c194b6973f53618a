/*
 * Picks the build's platform at compile time, erases secret texts, and sends debug lines to a
 * replaceable sink or standard output, with one mutex covering both the sink and the writing.
 */
#include "def.h"

#include <QtGlobal>

#include <cstdio>
#include <mutex>
#include <utility>

namespace kelvo::client {
namespace {

std::mutex& sinkMutex() {
  static std::mutex mutex;
  return mutex;
}

DebugSink& sink() {
  static DebugSink current;
  return current;
}

}  // namespace

Platform currentPlatform() {
#if defined(Q_OS_IOS)
  return Platform::kIOS;
#elif defined(Q_OS_ANDROID)
  return Platform::kAndroid;
#elif defined(Q_OS_WIN)
  return Platform::kWindows;
#elif defined(Q_OS_MACOS)
  return Platform::kMacOS;
#else
  // Any system not matched above counts as Linux, and so as desktop.
  return Platform::kLinux;
#endif
}

bool isDesktop(Platform platform) {
  return platform == Platform::kLinux || platform == Platform::kWindows ||
         platform == Platform::kMacOS;
}

void printDebug(const QString& text) {
  const std::lock_guard lock(sinkMutex());
  if (sink()) {
    // The sink runs with the mutex held, so it must not call printDebug or setDebugSink itself.
    sink()(text);
    return;
  }
  const QByteArray line = text.toUtf8();
  std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

DebugSink setDebugSink(DebugSink next) {
  const std::lock_guard lock(sinkMutex());
  return std::exchange(sink(), std::move(next));
}

void wipeText(QString& text) {
  // On shared text, data() would detach first and the loop would zero only the new copy.
  if (text.isDetached()) {
    volatile char16_t* data = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < text.size(); ++i) {
      data[i] = 0;
    }
  }
  text.clear();
}

}  // namespace kelvo::client
