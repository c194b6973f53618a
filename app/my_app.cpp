/*
 * Sets up the window's root widget with its navigator and start screen, and decides which theme
 * applies. The system theme is applied before the start screen is created; a stored choice is read
 * later from the event loop and goes through the same changeTheme() that other screens can call.
 */
#include "my_app.h"

#include <QTimer>
#include <QVBoxLayout>

#include "main_form.h"
#include "navigator.h"
#include "settings_store.h"

namespace kelvo::app {

MyApp::MyApp(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("myApp"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  navigator_ = new Navigator(this);
  layout->addWidget(navigator_);
  Theme::instance().apply(ThemeMode::System);
  navigator_->replace(new MainForm);
  // After the first frame: the stored theme, when one was ever chosen.
  QTimer::singleShot(0, this, &MyApp::applyStoredTheme);
}

void MyApp::applyStoredTheme() {
  // An empty optional differs from a stored false: the first keeps the system theme, the second
  // selects the light one.
  if (const std::optional<bool> dark = storedDarkTheme()) {
    changeTheme(*dark);
  }
}

void MyApp::changeTheme(bool dark) {
  Theme::instance().apply(dark ? ThemeMode::Dark : ThemeMode::Light);
}

MyApp* MyApp::of(const QWidget* widget) {
  // The search starts with the widget itself, so passing the MyApp returns it.
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (auto* app = qobject_cast<MyApp*>(const_cast<QWidget*>(w))) {
      return app;
    }
  }
  return nullptr;
}

}  // namespace kelvo::app
