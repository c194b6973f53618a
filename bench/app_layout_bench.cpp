// Switching the window's arrangement on a resize: the main page with
// 100,000 characters in each of its two fields (a Russian text above, its
// hex ciphertext below) is resized from the narrow 480x800 to the wide
// 1280x800 and back, each switch timed from the resize to the window's
// repaint done (the layouts re-run, the fields re-wrapped, every widget
// drawn). Offscreen, no token: the "for self" workspace makes no token
// call when it starts. The figure is the median switch, against 30 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QSettings>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "common_container.h"
#include "main_page.h"
#include "my_app.h"
#include "navigator.h"
#include "settings_store.h"

namespace {

constexpr int kChars = 100000;
constexpr double kGoalMs = 30;

using Clock = std::chrono::steady_clock;

// `size` characters of Russian prose, a line break after every `paragraph`
// characters (none when 0).
QString russianText(int size, int paragraph) {
  const QString words = QStringLiteral("Встреча переносится на четверг у главного входа. ");
  QString text;
  text.reserve(size);
  while (text.size() < size) {
    text += words;
    if (paragraph > 0 && text.size() % paragraph < words.size()) {
      text += QLatin1Char('\n');
    }
  }
  text.truncate(size);
  return text;
}

QString hexText(int size) {
  static const char digits[] = "0123456789ABCDEF";
  QString text(size, QLatin1Char('0'));
  for (int i = 0; i < size; ++i) {
    text[i] = QLatin1Char(digits[(i * 7 + i / 3) % 16]);
  }
  return text;
}

std::vector<double> switches[3];

// range(0): the plaintext's paragraph length (0: one paragraph; -1: both
// fields empty, the arrangement's own share without the text's re-wrap).
void BM_LayoutSwitch(benchmark::State& state) {
  const int paragraph = static_cast<int>(state.range(0));
  std::vector<double>& times = switches[paragraph < 0 ? 2 : (paragraph == 0 ? 0 : 1)];
  QTemporaryDir preferences;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, preferences.path());
  QWidget window;
  window.resize(480, 800);
  auto* app = new kelvo::app::MyApp(&window);
  app->resize(window.size());
  auto* page = new kelvo::app::MainPage(kelvo::app::sharedSettings());
  app->navigator()->replace(page);
  window.show();
  QApplication::processEvents();
  kelvo::app::CommonContainer* workspace = page->currentWorkspace();
  auto* upper = workspace->findChild<QPlainTextEdit*>(QStringLiteral("upperField"));
  auto* lower = workspace->findChild<QPlainTextEdit*>(QStringLiteral("lowerField"));
  if (paragraph >= 0) {
    upper->setPlainText(russianText(kChars, paragraph));
    lower->setPlainText(hexText(kChars));
  }
  window.repaint();
  QApplication::processEvents();

  bool wide = false;
  for (auto _ : state) {
    const QSize size = wide ? QSize(480, 800) : QSize(1280, 800);
    wide = !wide;
    const Clock::time_point start = Clock::now();
    window.resize(size);
    app->resize(size);
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window.repaint();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    times.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
    if (app->layoutClass() != (wide ? kelvo::app::LayoutClass::Wide
                                    : kelvo::app::LayoutClass::Narrow)) {
      state.SkipWithError("the arrangement did not switch");
      break;
    }
  }
}
BENCHMARK(BM_LayoutSwitch)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(-1)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication::setOrganizationName(QStringLiteral("Kelvo"));
  QCoreApplication::setApplicationName(QStringLiteral("Kelvo Cipher Bench"));
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const char* const kinds[] = {"the text one paragraph", "the text in 1,000-character paragraphs",
                               "(reference: both fields empty)"};
  for (int kind = 0; kind < 3; ++kind) {
    std::vector<double>& times = switches[kind];
    if (times.empty()) {
      continue;
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("layout switch, %d characters in each field, %s: median %.1f ms, "
                "slowest %.1f ms (goal: under %.0f ms) %s\n",
                kind == 2 ? 0 : kChars, kinds[kind], median, times.back(), kGoalMs,
                median < kGoalMs ? "MET" : "MISSED");
  }
  return 0;
}
