#include "settings_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app_bar.h"
#include "back_keys.h"
#include "icons.h"
#include "my_app.h"
#include "palette.h"
#include "settings_store.h"
#include "theme.h"
#include "translations.h"
#include "ui_language.h"

namespace kelvo::app {
namespace {

// A check box drawn as a switch: its text on the left (wrapped when the
// page is narrow), the switch on the right; a click anywhere on the row
// toggles it.
class SwitchBox : public QCheckBox {
 public:
  explicit SwitchBox(QWidget* parent) : QCheckBox(parent) {
    setProperty("role", QStringLiteral("switch"));
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    // The width added here is what textWidth() takes off again, 16 + 36 + 36 = 88, so at its
    // preferred width the label gets its full advance.
    const int width = metrics.horizontalAdvance(text()) + kGap + kTrackWidth + kHalo;
    return {width, heightForWidth(width)};
  }
  QSize minimumSizeHint() const override { return {kGap + kTrackWidth + kHalo + 80, kMinHeight}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const QFontMetrics metrics(font());
    const QRect text =
        metrics.boundingRect(QRect(0, 0, textWidth(width), 10000), Qt::TextWordWrap, this->text());
    return std::max(kMinHeight, text.height() + 2 * kPadding);
  }

 protected:
  // QCheckBox by itself accepts clicks only where the style would place its box and label, which
  // is not where this class draws them.
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::instance().isDark();

    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(QRect(0, 0, textWidth(width()), height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());

    // Material-like switch: a rounded track and a round thumb that sits on
    // the right when on. Light theme: the thumb takes the accent colour
    // when on. Dark theme: a pale blue switch whose track fills with the
    // accent colour when on.
    const qreal centreY = height() / 2.0;
    // Half a halo stays free at the right edge. In a row 300 wide the track runs from 246 to 282,
    // and the thumb's centre is at 254 when off and 274 when on. The halo, 18 in radius, then
    // reaches 292 at most, and the thumb sticks out 2 past either end of the track.
    const QRectF track(width() - kHalo / 2.0 - kTrackWidth, centreY - kTrackHeight / 2.0,
                       kTrackWidth, kTrackHeight);
    const bool on = isChecked();
    const QPointF thumb(on ? track.right() - kThumb / 2.0 + 2 : track.left() + kThumb / 2.0 - 2,
                        centreY);
    const qreal radius = kTrackHeight / 2.0;
    if (dark) {
      QColor pale = palette::kPaleBlue;
      if (!isEnabled()) {
        pale.setAlphaF(0.4);
      }
      if (on && isEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::kAccentOrange);
      } else {
        painter.setPen(QPen(pale, 1.5));
        painter.setBrush(Qt::NoBrush);
      }
      // The inset is half the 1.5 pen, so the outline stays inside the track; the radius shrinks
      // by the same amount to keep the ends round.
      painter.drawRoundedRect(track.adjusted(0.75, 0.75, -0.75, -0.75), radius - 0.75,
                              radius - 0.75);
      if (hasFocus() || underMouse()) {
        QColor halo = palette::kPaleBlue;
        halo.setAlphaF(hasFocus() ? 0.2 : 0.1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(halo);
        painter.drawEllipse(thumb, kHalo / 2.0, kHalo / 2.0);
      }
      // A dark ring keeps the thumb apart from the orange under it.
      painter.setPen(QPen(palette().color(QPalette::Window), 2));
      painter.setBrush(pale);
      painter.drawEllipse(thumb, kThumb / 2.0, kThumb / 2.0);
      return;
    }
    QColor trackColour = on ? palette::kAccentOrange : QColor(0x9E, 0x9E, 0x9E);
    // The track shows on or off even when disabled; in the light theme it is the grey thumb below
    // that marks the disabled state.
    trackColour.setAlphaF(0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColour);
    painter.drawRoundedRect(track, radius, radius);

    // Painted between track and thumb so that it tints the one and stays under the other. Focus
    // wins over hover when both apply, and the pen is still off from the track, so the halo has no
    // outline.
    if (hasFocus() || underMouse()) {
      QColor halo = on ? palette::kAccentOrange : palette().color(QPalette::WindowText);
      halo.setAlphaF(hasFocus() ? 0.16 : 0.08);
      painter.setBrush(halo);
      painter.drawEllipse(thumb, kHalo / 2.0, kHalo / 2.0);
    }
    QColor thumbColour = on ? palette::kAccentOrange : QColor(0xFA, 0xFA, 0xFA);
    if (!isEnabled()) {
      thumbColour = QColor(0xBD, 0xBD, 0xBD);
    }
    painter.setPen(QPen(QColor(0, 0, 0, 0x38), 1));
    painter.setBrush(thumbColour);
    painter.drawEllipse(thumb, kThumb / 2.0, kThumb / 2.0);
  }

 private:
  static constexpr int kTrackWidth = 36;
  static constexpr int kTrackHeight = 14;
  static constexpr int kThumb = 20;
  static constexpr int kHalo = 36;
  static constexpr int kGap = 16;
  static constexpr int kPadding = 10;
  static constexpr int kMinHeight = 48;

  // The floor of 40 keeps the wrapping rectangle usable in very narrow rows: a width of 100 would
  // leave only 12.
  static int textWidth(int width) { return std::max(40, width - kGap - kTrackWidth - kHalo); }
};

// One button of the mode row. Its position in kModeButtons doubles as its id in the button group
// and its index in modeButtons_, so the three must stay in step; segment is matched by the style
// sheet to round the outer corners.
struct ModeButton {
  WorkMode mode;
  const char* icon;
  const char* caption;
  const char* objectName;
  const char* segment;
};

// The same icons and captions as the main page's tabs.
const std::array<ModeButton, 3> kModeButtons{{
    {WorkMode::ModeDS, icon::kPerson, QT_TRANSLATE_NOOP("kelvo::app::SettingsPage", "Для себя"),
     "defModeDS", "first"},
    {WorkMode::ModeTT, icon::kTwoPersons,
     QT_TRANSLATE_NOOP("kelvo::app::SettingsPage", "Точка-точка"), "defModeTT", "middle"},
    {WorkMode::ModeGR, icon::kGroup, QT_TRANSLATE_NOOP("kelvo::app::SettingsPage", "Группа"),
     "defModeGR", "last"},
}};

struct LanguageButton {
  i18n::LanguageChoice choice;
  const char* objectName;
  const char* segment;
};

// "Как в системе", then each language named in itself ("Русский",
// "English"), in every interface language.
const std::array<LanguageButton, 3> kLanguageButtons{{
    {i18n::LanguageChoice::System, "languageSystem", "first"},
    {i18n::LanguageChoice::Russian, "languageRussian", "middle"},
    {i18n::LanguageChoice::English, "languageEnglish", "last"},
}};

constexpr int kSidePadding = 16;

}  // namespace

SettingsPage::SettingsPage(const ApplSettings& settings, QWidget* parent)
    : Page(parent), settings_(settings) {
  setObjectName(QStringLiteral("settingsPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* bar = new AppBar(tr("Настройки"), this);
  bar->showBackButton();
  connect(bar, &AppBar::backPressed, this, &SettingsPage::leave);
  layout->addWidget(bar);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(kSidePadding, 8, kSidePadding - 4, 16);
  body->setSpacing(0);

  const auto addSwitch = [this, body](const char* name, bool value) {
    auto* box = new SwitchBox(this);
    box->setObjectName(QLatin1String(name));
    box->setChecked(value);
    body->addWidget(box);
    return box;
  };
  askNullPasPhr_ = addSwitch("askNullPasPhrSwitch", settings_.askNullPasPhr);
  askRepeatPasPhr_ = addSwitch("askRepeatPasPhrSwitch", settings_.askRepeatPasPhr);
  darkTheme_ = addSwitch("darkThemeSwitch", settings_.darkTheme);

  connect(askNullPasPhr_, &QCheckBox::toggled, this, [this](bool on) {
    settings_.askNullPasPhr = on;
    storeFlag(kAskNullPasPhrKey, on);
  });
  connect(askRepeatPasPhr_, &QCheckBox::toggled, this, [this](bool on) {
    settings_.askRepeatPasPhr = on;
    storeFlag(kAskRepeatPasPhrKey, on);
  });
  connect(darkTheme_, &QCheckBox::toggled, this, [this](bool on) {
    settings_.darkTheme = on;
    storeFlag(kDarkThemeKey, on);
    if (MyApp* app = MyApp::of(this)) {
      app->changeTheme(on);
    }
  });

  body->addSpacing(8);
  auto* divider = new QFrame(this);
  divider->setObjectName(QStringLiteral("settingsDivider"));
  divider->setProperty("role", QStringLiteral("divider"));
  divider->setFrameShape(QFrame::NoFrame);
  divider->setFixedHeight(1);
  body->addWidget(divider);
  body->addSpacing(8);

  auto* modeRow = new QHBoxLayout;
  modeRow->setContentsMargins(0, 6, 4, 6);
  modeRow->setSpacing(0);
  auto* modeLabel = new QLabel(this);
  modeLabel->setObjectName(QStringLiteral("defModeLabel"));
  modeLabel->setProperty("role", QStringLiteral("setting"));
  modeLabel->setWordWrap(true);
  modeRow->addWidget(modeLabel, 1);
  modeRow->addSpacing(12);

  modes_ = new QButtonGroup(this);
  modes_->setExclusive(true);
  const WorkMode shown =
      settings_.defWorkMode == WorkMode::ModeUnknown ? WorkMode::ModeDS : settings_.defWorkMode;
  for (size_t i = 0; i < kModeButtons.size(); ++i) {
    const ModeButton& entry = kModeButtons[i];
    auto* button = new QToolButton(this);
    button->setObjectName(QLatin1String(entry.objectName));
    button->setProperty("role", QStringLiteral("toggle"));
    button->setProperty("segment", QLatin1String(entry.segment));
    button->setCheckable(true);
    button->setChecked(entry.mode == shown);
    button->setIconSize(QSize(24, 24));
    button->setCursor(Qt::PointingHandCursor);
    modes_->addButton(button, static_cast<int>(i));
    modeRow->addWidget(button);
    modeButtons_[i] = button;
  }
  connect(modes_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (!checked || id < 0 || id >= static_cast<int>(kModeButtons.size())) {
      return;
    }
    settings_.defWorkMode = kModeButtons[id].mode;
    storeWorkMode(settings_.defWorkMode);
  });
  body->addLayout(modeRow);

  // The interface language: its caption above the three choices in the
  // narrow arrangement, beside them in the wide one (applyLayoutClass).
  languageRow_ = new QBoxLayout(QBoxLayout::TopToBottom);
  languageRow_->setContentsMargins(0, 6, 4, 6);
  languageRow_->setSpacing(8);
  languageLabel_ = new QLabel(this);
  languageLabel_->setObjectName(QStringLiteral("languageLabel"));
  languageLabel_->setProperty("role", QStringLiteral("setting"));
  languageLabel_->setWordWrap(true);
  languageRow_->addWidget(languageLabel_);
  auto* languageChoices = new QHBoxLayout;
  languageChoices->setSpacing(0);
  languages_ = new QButtonGroup(this);
  languages_->setExclusive(true);
  for (size_t i = 0; i < kLanguageButtons.size(); ++i) {
    const LanguageButton& entry = kLanguageButtons[i];
    auto* button = new QToolButton(this);
    button->setObjectName(QLatin1String(entry.objectName));
    button->setProperty("role", QStringLiteral("toggle"));
    button->setProperty("segment", QLatin1String(entry.segment));
    button->setCheckable(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setCursor(Qt::PointingHandCursor);
    languages_->addButton(button, static_cast<int>(i));
    languageChoices->addWidget(button, 1);
    languageButtons_[i] = button;
  }
  languageRow_->addLayout(languageChoices);
  body->addLayout(languageRow_);
  // A click stores the choice and applies its language at once; the
  // binding below then shows the choice stored (the menu bar's choice too).
  connect(languages_, &QButtonGroup::idClicked, this, [](int id) {
    if (id >= 0 && id < static_cast<int>(kLanguageButtons.size())) {
      chooseLanguage(kLanguageButtons[id].choice);
    }
  });

  body->addStretch();
  layout->addLayout(body, 1);

  i18n::retranslated(this, [this, bar, modeLabel] {
    bar->setTitle(tr("Настройки"));
    setAccessibleName(tr("Настройки"));
    const std::pair<QCheckBox*, QString> switches[] = {
        {askNullPasPhr_, tr("Предупреждать о пустой парольной фразе")},
        {askRepeatPasPhr_, tr("Повторный ввод парольной фразы")},
        {darkTheme_, tr("Тёмная тема")},
    };
    for (const auto& [box, text] : switches) {
      box->setText(text);
      box->setAccessibleName(text);
      box->updateGeometry();
    }
    modeLabel->setText(tr("Режим по умолчанию"));
    modeLabel->setAccessibleName(modeLabel->text());
    for (size_t i = 0; i < kModeButtons.size(); ++i) {
      const QString caption = tr(kModeButtons[i].caption);
      modeButtons_[i]->setToolTip(caption);
      modeButtons_[i]->setAccessibleName(caption);
    }
    languageLabel_->setText(tr("Язык интерфейса"));
    languageLabel_->setAccessibleName(languageLabel_->text());
    const QString names[] = {tr("Как в системе"), QStringLiteral("Русский"),
                             QStringLiteral("English")};
    const i18n::LanguageChoice stored = storedLanguageChoice();
    for (size_t i = 0; i < kLanguageButtons.size(); ++i) {
      languageButtons_[i]->setText(names[i]);
      languageButtons_[i]->setAccessibleName(names[i]);
      languageButtons_[i]->setChecked(kLanguageButtons[i].choice == stored);
    }
  });

  drawIcons();
  connect(&Theme::instance(), &Theme::changed, this, &SettingsPage::drawIcons);

  // The system's back action.
  installBackKeys(this, &SettingsPage::leave);
}

void SettingsPage::applyLayoutClass(LayoutClass layoutClass) {
  Page::applyLayoutClass(layoutClass);
  const bool wide = layoutClass == LayoutClass::Wide;
  languageRow_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  languageRow_->setSpacing(wide ? 12 : 8);
  languageRow_->setStretchFactor(languageLabel_, wide ? 1 : 0);
  // Narrow: the three choices share the page's width; wide: each as wide as
  // its text.
  for (QToolButton* button : languageButtons_) {
    button->setSizePolicy(wide ? QSizePolicy::Preferred : QSizePolicy::Expanding,
                          QSizePolicy::Fixed);
  }
}

void SettingsPage::drawIcons() {
  const QColor colour = Theme::instance().iconColor();
  for (size_t i = 0; i < kModeButtons.size(); ++i) {
    modeButtons_[i]->setIcon(appIcon(QLatin1String(kModeButtons[i].icon), colour));
  }
}

ApplSettings SettingsPage::shownSettings() const {
  ApplSettings shown;
  shown.askNullPasPhr = askNullPasPhr_->isChecked();
  shown.askRepeatPasPhr = askRepeatPasPhr_->isChecked();
  shown.darkTheme = darkTheme_->isChecked();
  // checkedId() is -1 when no button is checked; that case falls back to ModeDS.
  const int id = modes_->checkedId();
  shown.defWorkMode = id >= 0 && id < static_cast<int>(kModeButtons.size()) ? kModeButtons[id].mode
                                                                            : WorkMode::ModeDS;
  shown.dirPath.clear();
  return shown;
}

void SettingsPage::keyPressEvent(QKeyEvent* event) {
  if (isBackKey(event)) {
    // An accepted key event does not travel on to the parent widget, which might act on the same
    // key.
    event->accept();
    leave();
    return;
  }
  Page::keyPressEvent(event);
}

void SettingsPage::leave() {
  if (left_) {
    return;
  }
  // Set before closePage(), so that a second back key or click, even one arriving during the
  // close, cannot close the page twice.
  left_ = true;
  closePage(QVariant::fromValue(shownSettings()));
}

}  // namespace kelvo::app
