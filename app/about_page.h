// AboutApplicationPage: the logos, the version, the description, the
// contacts and the notice of rights.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

#include "navigator.h"

class QLabel;

namespace kelvo::app {

class AboutApplicationPage : public Page {
  Q_OBJECT
 public:
  explicit AboutApplicationPage(QWidget* parent = nullptr);

  // Opens an address outside the application; true when the system could.
  using LinkOpener = std::function<bool(const QUrl&)>;
  // Replaces QDesktopServices::openUrl (tests); an empty one restores it.
  static void setLinkOpener(LinkOpener opener);

  // The contact lines and their addresses.
  static QString phoneText();
  static QString emailText();
  static QString webText();

  // Copies the bundled description document of the installed interface
  // language out of the resources into a local file (the cache folder) and
  // returns its path; empty on failure.
  static QString writeDescriptionFile();

  void pageShown() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // Escape and Alt+Left reaching the page itself (no shortcut matched).
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void openLink(const QUrl& url);
  void openDescription();
  void drawLogos();
  void leave();

  QLabel* makerLogo_;
  QLabel* productLogo_;
  QLabel* version_;
  int logoWidth_ = 0;
  bool left_ = false;
};

}  // namespace kelvo::app
