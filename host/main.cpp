// kelvo_cipher: the desktop host. In this order: the memory protection (no
// core file, memory unreadable to other processes: the PIN is kept for the
// whole session), the allocator set-up (before any thread starts), the Qt
// application with its names, Russian translations and fonts, the platform
// messenger with the token plug-in and then the native file channel
// registered on it, and only then the window with the application's screens
// (host_setup.h; the screenshot tour follows the same steps).
//
// `kelvo_cipher --version` prints the version and `--help` the usage, and
// both exit before the Qt application with its window system exists, so they
// need no display, no PC/SC service and no token; so does a call with an
// unknown option, which prints the usage to stderr and exits with 2
// (command_line.h). The usage and the errors are in the user's interface
// language (the stored choice, or the system's rule): a QCoreApplication (no
// display) carries the translations.
//
// The files given go to the workspace's file mode once the token session has
// started. One window per user session: when a kelvo_cipher of the same user
// is already running, this start hands its files to that window (which
// comes to the front) and exits with 0 (single_instance.h).
//
// KELVO_EXIT_AFTER_FIRST_FRAME=1 makes the host quit with code 0 as soon as
// the window's first frame has been painted and flushed: the start-up
// benchmark times a cold start with it.
#include <cstdio>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "allocator_tuning.h"
#include "command_line.h"
#include "host_setup.h"
#include "main_window.h"
#include "process_protection.h"
#include "single_instance.h"
#include "translations.h"

namespace {

// Quits once any widget of `window` has received its first paint event.
// The window's widgets are painted together and the frame is flushed in the
// same pass, so a zero-time timer started from the paint event fires only
// after the frame is out.
class FirstFrameExit final : public QObject {
 public:
  explicit FirstFrameExit(QWidget* window) : window_(window) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget != nullptr && widget->window() == window_) {
        seen_ = true;
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* window_;
  bool seen_ = false;
};

kelvo::app::FileDirection directionOf(const kelvo::host::CommandLine& line) {
  switch (line.direction) {
    case kelvo::host::FileDirection::Encrypt:
      return kelvo::app::FileDirection::Encrypt;
    case kelvo::host::FileDirection::Decrypt:
      return kelvo::app::FileDirection::Decrypt;
    case kelvo::host::FileDirection::ByName:
      break;
  }
  return kelvo::app::FileDirection::ByName;
}

// The user's interface language (the stored choice, the system's rule when
// none was made), for the texts the host prints before the application's
// own start-up steps (host_setup.h) have run.
void installUsersLanguage() {
  kelvo::host::setApplicationNames();
  kelvo::app::installStoredLanguage();
}

// --help, --version and a wrong call: answered with Qt Core alone.
int answerWithoutWindow(const kelvo::host::CommandLine& line, char** argv) {
  if (line.action == kelvo::host::CommandLine::Action::Version) {
    std::fputs("kelvo_cipher " KELVO_VERSION "\n", stdout);
    return kelvo::host::kExitOk;
  }
  int qtArgc = 1;
  const QCoreApplication core(qtArgc, argv);
  installUsersLanguage();
  if (line.action == kelvo::host::CommandLine::Action::Help) {
    std::fputs(kelvo::host::Usage().c_str(), stdout);
    return kelvo::host::kExitOk;
  }
  std::fprintf(stderr, "%s\n\n%s", kelvo::host::ErrorText(line).c_str(),
               kelvo::host::Usage().c_str());
  return kelvo::host::kExitUsage;
}

bool exitAfterFirstFrame() {
  const QByteArray value = qgetenv("KELVO_EXIT_AFTER_FIRST_FRAME");
  return !value.isEmpty() && value != "0";
}

}  // namespace

int main(int argc, char** argv) {
  kelvo::host::ProtectProcessMemory();
  const kelvo::host::CommandLine line = kelvo::host::ParseCommandLine(argc, argv);
  if (line.action != kelvo::host::CommandLine::Action::Run) {
    return answerWithoutWindow(line, argv);
  }
  kelvo::host::TuneAllocatorForFileBlocks();

  // The arguments are all read above (the paths included): Qt sees the
  // program's name only, so that a file named like one of Qt's own options
  // stays a file.
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  QStringList paths;
  for (const std::string& path : line.paths) {
    paths << QFile::decodeName(QByteArray::fromStdString(path));
  }
  const kelvo::app::FileDirection direction = directionOf(line);
  kelvo::host::SingleInstance instance;
  switch (instance.start(paths, direction)) {
    case kelvo::host::SingleInstance::Role::HandedOver:
      return kelvo::host::kExitOk;
    case kelvo::host::SingleInstance::Role::Unanswered:
      installUsersLanguage();
      std::fprintf(stderr, "%s\n",
                   QCoreApplication::translate("kelvo_cipher",
                                               "kelvo_cipher: окно Kelvo Cipher уже открыто, но "
                                               "не отвечает; повторите позже")
                       .toUtf8()
                       .constData());
      return 1;
    case kelvo::host::SingleInstance::Role::Listening:
    case kelvo::host::SingleInstance::Role::Alone:
      break;
  }
  kelvo::host::setUpApplication(application);
  const kelvo::host::HostChannels channels;

  kelvo::host::MainWindow window;
  QObject::connect(&instance, &kelvo::host::SingleInstance::received, &window,
                   [&window](const QStringList& handed, kelvo::app::FileDirection way) {
                     window.openFiles(handed, way, true);
                   });
  window.openFiles(paths, direction, false);
  FirstFrameExit firstFrame(&window);
  if (exitAfterFirstFrame()) {
    application.installEventFilter(&firstFrame);
  }
  window.show();
  return QApplication::exec();
}
