/*
 * Builds a scrolling page under an app bar: two logos, the version, a description link, the
 * contact lines and a notice of rights. The constructor lays the widgets out, most of them without
 * text, and the function handed to i18n::retranslated fills in the wording, ending with pageShown
 * for the version. Both logos are drawn from logoWidth_, which resizeEvent keeps in step with the
 * page, and are drawn again when the theme changes. Links go out through openLink, which uses the
 * installed opener or else the desktop services. The back arrow, the shortcuts and the key handler
 * meet in leave, which closes the page once.
 */
#include "about_page.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app_bar.h"
#include "back_keys.h"
#include "logos.h"
#include "theme.h"
#include "ui_language.h"

namespace kelvo::app {
namespace {

// The description document in each interface language, and the name of its
// local copy (one per language, so that both can be open in the browser).
struct Description {
  const char* resource;
  const char* file;
};
constexpr Description kRussianDescription{":/kelvo/docs/description.html",
                                          "kelvo-iq-description.html"};
constexpr Description kEnglishDescription{":/kelvo/docs/description_en.html",
                                          "kelvo-iq-description-en.html"};
// The largest logo widths. The maker's is also the starting value of logoWidth_ and the upper
// bound of the clamp in resizeEvent.
constexpr int kMakerLogoWidth = 400;
constexpr int kProductLogoWidth = 260;
constexpr int kSidePadding = 16;

// The number as shown and the number as dialled are two constants with the same digits; change
// them together.
const QString kPhone = QStringLiteral("+7 000 000-00-00");
const QString kPhoneUrl = QStringLiteral("tel:+70000000000");
const QString kEmail = QStringLiteral("info@example.org");
const QString kWeb = QStringLiteral("https://example.org");

// Holds the one opener shared by setLinkOpener and openLink. It is returned by reference so that
// the setter can assign to it; an empty function tests as false and stands for the desktop
// services.
AboutApplicationPage::LinkOpener& linkOpener() {
  static AboutApplicationPage::LinkOpener opener;
  return opener;
}

// A null role leaves the style property unset, as for the logos. The accessible name is a copy of
// the text at this moment, so a label made with empty text must get its name when its text or
// picture is set.
QLabel* centredLabel(QWidget* parent, const QString& text, const char* name, const char* role) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  if (role != nullptr) {
    label->setProperty("role", QLatin1String(role));
  }
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setAccessibleName(text);
  return label;
}

// The tool tip and accessible name are copied from the text once, so a caller that changes the
// text later must update the name as well. With autoDefault off, Enter in a surrounding dialog
// does not press the link.
QPushButton* linkButton(QWidget* parent, const QString& text, const char* name, const char* role) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  button->setProperty("role", QLatin1String(role));
  button->setFlat(true);
  button->setAutoDefault(false);
  button->setCursor(Qt::PointingHandCursor);
  button->setAccessibleName(text);
  button->setToolTip(text);
  return button;
}

}  // namespace

// Takes effect for pages that are already open too, because openLink looks the opener up on every
// call.
void AboutApplicationPage::setLinkOpener(LinkOpener opener) {
  linkOpener() = std::move(opener);
}

QString AboutApplicationPage::phoneText() {
  return kPhone;
}

QString AboutApplicationPage::emailText() {
  return kEmail;
}

QString AboutApplicationPage::webText() {
  return kWeb;
}

AboutApplicationPage::AboutApplicationPage(QWidget* parent) : Page(parent) {
  setObjectName(QStringLiteral("aboutPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* bar = new AppBar(tr("О приложении"), this);
  bar->showBackButton();
  connect(bar, &AppBar::backPressed, this, &AboutApplicationPage::leave);
  layout->addWidget(bar);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("aboutScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  // The content takes the viewport's width, so long texts wrap instead of needing the horizontal
  // bar, which is switched off below.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget(scroll);
  content->setObjectName(QStringLiteral("aboutContent"));
  content->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(kSidePadding, 24, kSidePadding, 24);
  column->setSpacing(6);

  makerLogo_ = centredLabel(content, QString(), "makerLogo", nullptr);
  // The label shows a picture and has no text, so assistive tools need a name set by hand.
  makerLogo_->setAccessibleName(QStringLiteral("Kelvo"));
  // The logos follow the page's width (resizeEvent) instead of holding the
  // page as wide as they are.
  makerLogo_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  column->addWidget(makerLogo_);
  column->addSpacing(20);
  productLogo_ = centredLabel(content, QString(), "productLogoLarge", nullptr);
  productLogo_->setAccessibleName(QStringLiteral("KELVO IQ"));
  productLogo_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  column->addWidget(productLogo_);
  column->addSpacing(20);

  version_ = centredLabel(content, QString(), "versionText", "aboutHeading");
  // Rich text is needed for the bold heading, so whatever is put in here must be HTML-escaped
  // first, as pageShown does.
  version_->setTextFormat(Qt::RichText);
  column->addWidget(version_);
  column->addSpacing(4);

  auto* description = linkButton(content, QString(), "descriptionLink", "link");
  description->setToolTip(QString());
  connect(description, &QPushButton::clicked, this, &AboutApplicationPage::openDescription);
  column->addWidget(description, 0, Qt::AlignHCenter);
  column->addSpacing(20);

  auto* contacts = centredLabel(content, QString(), "contactsTitle", "aboutHeading");
  contacts->setTextFormat(Qt::RichText);
  column->addWidget(contacts);

#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
  // No dialling from the desktop of these systems: the number as text.
  column->addWidget(centredLabel(content, kPhone, "phoneText", "contact"));
#else
  auto* phone = linkButton(content, kPhone, "phoneLink", "contactLink");
  connect(phone, &QPushButton::clicked, this, [this] { openLink(QUrl(kPhoneUrl)); });
  column->addWidget(phone, 0, Qt::AlignHCenter);
#endif
  auto* email = linkButton(content, kEmail, "emailLink", "contactLink");
  connect(email, &QPushButton::clicked, this,
          [this] { openLink(QUrl(QStringLiteral("mailto:") + kEmail)); });
  column->addWidget(email, 0, Qt::AlignHCenter);
  auto* web = linkButton(content, kWeb, "webLink", "contactLink");
  connect(web, &QPushButton::clicked, this, [this] { openLink(QUrl(kWeb)); });
  column->addWidget(web, 0, Qt::AlignHCenter);
  column->addSpacing(24);

  QLabel* notice = centredLabel(content, QString(), "rightsNotice", "notice");
  column->addWidget(notice);
  // Takes up the spare height, so that the column stays at the top when the page is taller than
  // its content.
  column->addStretch();
  scroll->setWidget(content);
  layout->addWidget(scroll, 1);

  // The field starts at 0, so it needs a usable width before the first drawing; resizeEvent
  // corrects it once the page has its size.
  logoWidth_ = kMakerLogoWidth;
  drawLogos();
  // Every text that depends on the language is set here. The accessible names get the plain
  // wording, while the contacts heading gets an escaped copy inside its tags. pageShown comes
  // along because the word before the version is translated too.
  i18n::retranslated(this, [this, bar, description, contacts, notice] {
    bar->setTitle(tr("О приложении"));
    setAccessibleName(tr("О приложении"));
    description->setText(tr("Описание приложения"));
    description->setAccessibleName(description->text());
    const QString contactsTitle = tr("Контакты");
    contacts->setText(QStringLiteral("<b>%1</b>").arg(contactsTitle.toHtmlEscaped()));
    contacts->setAccessibleName(contactsTitle);
    notice->setText(tr("© 2026 Kelvo. Все права защищены.\nРаспространяется по лицензии Kelvo."));
    notice->setAccessibleName(notice->text());
    pageShown();
  });
  // The pixmaps are made for a dark or a light background, so a theme change needs new ones.
  connect(&Theme::instance(), &Theme::changed, this, &AboutApplicationPage::drawLogos);

  // The system's back action.
  installBackKeys(this, &AboutApplicationPage::leave);
}

// For a version 1.2 the label holds "<b>Версия </b>1.2" and the accessible name "Версия 1.2". Both
// values go into one arg call, which replaces the markers in a single pass, so a percent sign in
// the first value is not taken for a marker.
void AboutApplicationPage::pageShown() {
  // The version as the platform reports it now.
  const QString version = QCoreApplication::applicationVersion();
  const QString word = tr("Версия");
  version_->setText(
      QStringLiteral("<b>%1 </b>%2").arg(word.toHtmlEscaped(), version.toHtmlEscaped()));
  version_->setAccessibleName(QStringLiteral("%1 %2").arg(word, version));
}

// The product logo follows the page only below its own limit: a logoWidth_ of 400 gives 400 and
// 260, a logoWidth_ of 200 gives 200 for both.
void AboutApplicationPage::drawLogos() {
  const bool dark = Theme::instance().isDark();
  makerLogo_->setPixmap(logoPixmapForWidth(Logo::Maker, logoWidth_, dark));
  productLogo_->setPixmap(
      logoPixmapForWidth(Logo::Product, std::min(kProductLogoWidth, logoWidth_), dark));
}

// Takes both side paddings and 16 more off the page's width, then limits the result to 120 to 400.
// A page 360 wide gives 360 - 32 - 16 = 312, one 800 wide gives 400, and one 150 wide gives 120
// instead of 102. The logos are redrawn only when the result changes, so a change of height alone
// costs nothing.
void AboutApplicationPage::resizeEvent(QResizeEvent* event) {
  Page::resizeEvent(event);
  // 400 units wide, or narrower when the window is.
  const int width = std::clamp(event->size().width() - 2 * kSidePadding - 16, 120, kMakerLogoWidth);
  if (width != logoWidth_) {
    logoWidth_ = width;
    drawLogos();
  }
}

void AboutApplicationPage::openLink(const QUrl& url) {
  // An address the system cannot open does nothing.
  if (linkOpener()) {
    linkOpener()(url);
  } else {
    QDesktopServices::openUrl(url);
  }
}

// Tries the cache folder first and the temporary folder second, and returns the path of the first
// copy written in full. A language other than English gets the Russian document. The result is
// empty when the resource does not open or neither folder can be written.
QString AboutApplicationPage::writeDescriptionFile() {
  const Description& description =
      i18n::current() == i18n::Language::English ? kEnglishDescription : kRussianDescription;
  QFile source{QLatin1String(description.resource)};
  if (!source.open(QIODevice::ReadOnly)) {
    return {};
  }
  const QByteArray document = source.readAll();
  QStringList folders{QStandardPaths::writableLocation(QStandardPaths::CacheLocation),
                      QDir::tempPath()};
  for (const QString& folder : folders) {
    // writableLocation may give an empty string; mkpath also succeeds for a folder that already
    // exists.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
      continue;
    }
    const QString path = QDir(folder).filePath(QLatin1String(description.file));
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed or short
    // write leaves an earlier copy whole. The order of the conditions matters: commit is reached
    // only after every byte was accepted.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(document) == document.size() &&
        file.commit()) {
      return path;
    }
  }
  return {};
}

// The file is written afresh on each click, so the copy matches the current language and the
// bundled document.
void AboutApplicationPage::openDescription() {
  const QString path = writeDescriptionFile();
  if (!path.isEmpty()) {
    openLink(QUrl::fromLocalFile(path));
  }
}

void AboutApplicationPage::keyPressEvent(QKeyEvent* event) {
  if (isBackKey(event)) {
    // Accepting the event keeps it from travelling on to the parent widget, which might act on the
    // same key.
    event->accept();
    leave();
    return;
  }
  Page::keyPressEvent(event);
}

// Several back actions can arrive before the page is gone, such as a second click on the arrow;
// the flag lets only the first one reach closePage.
void AboutApplicationPage::leave() {
  if (left_) {
    return;
  }
  left_ = true;
  closePage();
}

}  // namespace kelvo::app
