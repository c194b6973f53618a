// What the screen adds to a text encryption. A 10 KB text (10,240 bytes of
// UTF-8, Russian) is encrypted through the workspace of the main page's
// "for self" tab as a user does it: the text in the upper field, the main
// button pressed, the ciphertext awaited in the lower field and drawn. The
// token is the virtual one in-process (the token layer's transmit hook), so
// its exchanges cost what the host's token layer and the card application
// cost, without a reader; the plug-in runs on the platform thread as in the
// host. The same "EncryptMes" call made straight to the handler on this
// thread is the reference.
//
// The flow shows the progress screen and waits 200 ms on purpose before the
// token call, so that the screen is drawn: that wait is idle time, not work,
// and is taken out (from the progress screen's show to the call reaching the
// handler). The host's share is
//   (screen time - that wait - handler time) / handler time,
// reported against the 5% goal; the share against every token call the flow
// makes (the session check and the PIN question come first) is reported too.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "allocator_tuning.h"
#include "card_utils.h"
#include "card_wire/plugin_channel.h"
#include "card_wire_plugin.h"
#include "channel/method_channel.h"
#include "channel/qt/platform_messenger.h"
#include "common_container.h"
#include "fonts.h"
#include "kept_result.h"
#include "main_page.h"
#include "my_app.h"
#include "navigator.h"
#include "settings_store.h"
#include "token_session.h"
#include "ui_language.h"

namespace {

using Clock = std::chrono::steady_clock;
using kelvo::channel::MethodCall;
using kelvo::channel::MethodReply;
using kelvo::channel::MethodSuccess;
using kelvo::channel::Value;

constexpr std::size_t kTextBytes = 10 * 1024;
constexpr double kGoalPct = 5;
constexpr int kRuns = 10;
// A run that has not ended by then counts as failed.
constexpr int kLimitMs = 30000;
// Benchmark pass phrase of a throw-away token; nothing here protects anything.
const QString kPassPhrase = QStringLiteral("тестовая фраза");

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// 10,240 bytes of UTF-8: a letter that `variant` chooses (so that each
// run's text is new to the workspace: a text it has seen does not empty the
// lower field), then a Russian sentence over and over, dots at the end.
QString PlainText(int variant) {
  const std::string sentence =
      QStringLiteral(" Встреча переносится на четверг, 10:00, у главного входа.").toStdString();
  std::string text(1, static_cast<char>('A' + variant % 26));
  while (text.size() + sentence.size() <= kTextBytes) {
    text += sentence;
  }
  text.resize(kTextBytes, '.');
  return QString::fromStdString(text);
}

using kelvo::bench::KeptResult;

// CardWirePlugin on the platform thread, as the host registers it, with the
// time each call spends inside the handler taken there.
class TimedPlugin {
 public:
  struct Call {
    std::string method;
    Clock::time_point start;
    double ms;
  };

  TimedPlugin() : channel_(&messenger_, kelvo::kPluginChannelName) {
    channel_.SetMethodCallHandler(
        [this](const MethodCall& call, std::unique_ptr<kelvo::channel::MethodResult> result) {
          const auto start = Clock::now();
          plugin_.HandleMethodCall(call, std::move(result));
          const double ms = Ms(Clock::now() - start);
          const std::lock_guard<std::mutex> lock(mutex_);
          calls_.push_back({call.method, start, ms});
        });
  }
  kelvo::channel::qt::PlatformMessenger* messenger() { return &messenger_; }

  std::vector<Call> TakeCalls() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  kelvo::channel::qt::PlatformMessenger messenger_;
  kelvo::channel::MethodChannel channel_;
  kelvo::CardWirePlugin plugin_;
  std::mutex mutex_;
  std::vector<Call> calls_;
};

// Notes when the progress screen shows.
class ProgressWatch final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("progressScreen")) {
      shown = Clock::now();
    }
    return QObject::eventFilter(watched, event);
  }
  std::optional<Clock::time_point> shown;
};

// Runs the event loop until `done` holds; false after the limit.
template <typename Condition>
bool Spin(Condition done, int limitMs = kLimitMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (Clock::now() > deadline) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n == 0) {
    return 0;
  }
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figures {
  double screen_ms = 0;
  double wait_ms = 0;
  double before_ms = 0;
  double after_ms = 0;
  double handler_ms = 0;
  double flow_token_ms = 0;
  double share_pct = 0;
  double flow_share_pct = 0;
  double raw_share_pct = 0;
};
std::optional<Figures> g_figures;

void BM_EncryptTextThroughScreen(benchmark::State& state) {
  const kelvo::bench::TokenSession session;
  if (!session.ready()) {
    state.SkipWithError("virtual token not available");
    return;
  }
  TimedPlugin timed;
  kelvo::app::setPluginMessenger(timed.messenger());
  kelvo::app::renewCardWire();
  kelvo::CardWirePlugin direct;

  // The main page in a window of the host's size, straight after the PIN.
  auto window = std::make_unique<QWidget>();
  window->resize(480, 800);
  auto* root = new kelvo::app::MyApp(window.get());
  root->resize(window->size());
  root->navigator()->replace(new kelvo::app::MainPage(kelvo::app::sharedSettings()));
  window->show();
  window->activateWindow();
  QApplication::setActiveWindow(window.get());
  auto* page = qobject_cast<kelvo::app::MainPage*>(root->navigator()->top());
  kelvo::app::CommonContainer* workspace =
      page != nullptr ? page->workspace(kelvo::app::WorkMode::ModeDS) : nullptr;
  if (workspace == nullptr || !Spin([&] { return workspace->startedUp(); })) {
    state.SkipWithError("the workspace did not start");
    return;
  }
  auto* upper = workspace->findChild<QPlainTextEdit*>(QStringLiteral("upperField"));
  auto* lower = workspace->findChild<QPlainTextEdit*>(QStringLiteral("lowerField"));
  auto* phrase = workspace->findChild<QLineEdit*>(QStringLiteral("pasPhraseField"));
  auto* button = workspace->findChild<QPushButton*>(QStringLiteral("mainButton"));
  if (upper == nullptr || lower == nullptr || phrase == nullptr || button == nullptr) {
    state.SkipWithError("the workspace lacks a field or its main button");
    return;
  }
  ProgressWatch watch;
  qApp->installEventFilter(&watch);

  // Per run: the whole screen time, the fixed wait, the time before the
  // progress screen showed (the session check), the time after the handler
  // answered (the reply, the ciphertext into the field and drawn), the
  // handler called directly, and every token call of the flow.
  std::vector<double> screen, wait, before, after, handler, flow_token;
  int run = 0;
  for (auto _ : state) {
    // The user's part, untimed: the text into the focused upper field, the
    // pass phrase below it.
    const QString plain = PlainText(run++);
    // The progress screen took the activation; the user clicks back into
    // the window.
    QApplication::setActiveWindow(window.get());
    upper->setFocus(Qt::MouseFocusReason);
    upper->setPlainText(plain);
    phrase->setText(kPassPhrase);
    Spin([] { return false; }, 50);
    if (!lower->document()->isEmpty() || !phrase->isVisible()) {
      state.SkipWithError("the workspace did not turn to encryption");
      break;
    }
    timed.TakeCalls();
    watch.shown.reset();

    const auto start = Clock::now();
    button->click();
    const bool done = Spin([&] { return !lower->document()->isEmpty() && !workspace->busy(); });
    window->repaint();
    const auto end = Clock::now();
    if (!done) {
      state.SkipWithError("no ciphertext in the lower field");
      break;
    }
    const QString cipher = lower->toPlainText();
    if (cipher.size() != static_cast<qsizetype>(72 + 2 * kTextBytes)) {
      state.SkipWithError("the ciphertext has the wrong length");
      break;
    }
    double token_ms = 0;
    std::optional<Clock::time_point> reached;
    double answered_ms = 0;  // from the press until the handler had answered
    for (const TimedPlugin::Call& call : timed.TakeCalls()) {
      token_ms += call.ms;
      if (call.method == "EncryptMes") {
        reached = call.start;
        answered_ms = Ms(call.start - start) + call.ms;
      }
    }
    if (!reached || !watch.shown) {
      state.SkipWithError("no progress screen or no EncryptMes call seen");
      break;
    }
    screen.push_back(Ms(end - start));
    wait.push_back(Ms(*reached - *watch.shown));
    before.push_back(Ms(*watch.shown - start));
    after.push_back(screen.back() - answered_ms);
    flow_token.push_back(token_ms);
    state.SetIterationTime(screen.back() / 1000);

    // The same call straight to the handler, on this thread, while the
    // platform thread is idle.
    Value::Map arguments;
    const QByteArray utf8 = PlainText(run).toUtf8();
    arguments.emplace_back(Value("mes"), Value(std::string_view(utf8.constData(), utf8.size())));
    arguments.emplace_back(Value("mode"), Value(std::int32_t{1}));
    arguments.emplace_back(Value("pas_phr"), Value(kPassPhrase.toStdString()));
    arguments.emplace_back(Value("group_name"), Value(""));
    std::optional<MethodReply> reply;
    const auto direct_start = Clock::now();
    direct.HandleMethodCall(MethodCall{"EncryptMes", Value(std::move(arguments))},
                            std::make_unique<KeptResult>(&reply));
    handler.push_back(Ms(Clock::now() - direct_start));
    const auto* success = reply ? std::get_if<MethodSuccess>(&*reply) : nullptr;
    if (success == nullptr || success->result.as_string() == nullptr ||
        success->result.as_string()->size() != 72 + 2 * kTextBytes) {
      state.SkipWithError("the direct EncryptMes call failed");
      break;
    }
  }
  qApp->removeEventFilter(&watch);
  window.reset();
  Spin([] { return false; }, 50);
  kelvo::app::releaseCardWire();
  kelvo::app::setPluginMessenger(nullptr);
  if (screen.empty() || screen.size() != handler.size()) {
    return;
  }
  Figures f;
  f.screen_ms = Median(screen);
  f.wait_ms = Median(wait);
  f.before_ms = Median(before);
  f.after_ms = Median(after);
  f.handler_ms = Median(handler);
  f.flow_token_ms = Median(flow_token);
  std::vector<double> share, flow_share, raw_share;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    const double work = screen[i] - wait[i];
    share.push_back(100 * (work - handler[i]) / handler[i]);
    flow_share.push_back(100 * (work - flow_token[i]) / flow_token[i]);
    raw_share.push_back(100 * (screen[i] - handler[i]) / handler[i]);
  }
  f.share_pct = Median(share);
  f.flow_share_pct = Median(flow_share);
  f.raw_share_pct = Median(raw_share);
  g_figures = f;
  state.counters["screen_ms"] = f.screen_ms;
  state.counters["wait_ms"] = f.wait_ms;
  state.counters["before_ms"] = f.before_ms;
  state.counters["after_ms"] = f.after_ms;
  state.counters["handler_ms"] = f.handler_ms;
  state.counters["flow_token_ms"] = f.flow_token_ms;
  state.counters["share_pct"] = f.share_pct;
}
BENCHMARK(BM_EncryptTextThroughScreen)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kRuns);

void PrintSummary() {
  if (!g_figures) {
    std::printf("host share not measured\n");
    return;
  }
  const Figures& f = *g_figures;
  std::printf(
      "10 KB text through the screen %.1f ms, of which the progress screen's fixed wait %.1f ms; "
      "every token call of the flow %.2f ms; \"EncryptMes\" straight to the handler %.2f ms\n",
      f.screen_ms, f.wait_ms, f.flow_token_ms, f.handler_ms);
  std::printf(
      "the screen's own time: %.1f ms before the progress screen showed, %.1f ms from the "
      "handler's answer until the ciphertext was in its field and drawn\n",
      f.before_ms, f.after_ms);
  std::printf(
      "host's share, the wait taken out: %.1f%% of the handler's time (goal at most %.0f%%) %s\n",
      f.share_pct, kGoalPct, f.share_pct <= kGoalPct ? "met" : "NOT MET");
  std::printf("host's share against every token call of the flow: %.1f%%; with the wait: %.1f%%\n",
              f.flow_share_pct, f.raw_share_pct);
}

}  // namespace

int main(int argc, char** argv) {
  kelvo::host::TuneAllocatorForFileBlocks();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QTemporaryDir preferences;
  qputenv("XDG_CONFIG_HOME", preferences.path().toLocal8Bit());
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Kelvo"));
  QApplication::setApplicationName(QStringLiteral("Kelvo Cipher"));
  kelvo::i18n::install(kelvo::i18n::Language::Russian);
  kelvo::app::loadApplicationFonts();
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, preferences.path());
  }
  // One press of the main button encrypts: no repetition of the pass phrase.
  QSettings().setValue(QLatin1String(kelvo::app::kAskRepeatPasPhrKey), false);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  PrintSummary();
  benchmark::Shutdown();
  return 0;
}
