// What the page tests without a token set up once: the offscreen platform's
// note on every dialog kept out of the log (it says nothing about the
// pages), preferences in a folder of the test's own, the light theme.
#pragma once

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QString>

#include "theme.h"

namespace kelvo::app::test {

inline void setUpPageTests(const QString& applicationName, const QString& settingsFolder) {
  static QtMessageHandler testLog = nullptr;
  testLog = qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (!text.contains(QLatin1String("propagateSizeHints"))) {
          testLog(type, context, text);
        }
      });
  QStandardPaths::setTestModeEnabled(true);
  QCoreApplication::setOrganizationName(QStringLiteral("Kelvo"));
  QCoreApplication::setApplicationName(applicationName);
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder);
  Theme::instance().apply(ThemeMode::Light);
}

}  // namespace kelvo::app::test
