/*
 * Turns a theme mode into the look of the whole application and keeps it in step with the desktop.
 * Applying a mode settles whether the colours are dark, picks one of two colour records, and
 * derives from that record both a QPalette and a style sheet, which are set over a proxied Fusion
 * style. In System mode the answer comes from a replaceable probe, then the desktop portal over
 * D-Bus, then the palette the platform supplied at the start. That first palette has to be
 * captured before a theme overwrites it, so the order of steps in apply() matters. A D-Bus watcher
 * calls apply() again when the portal reports a new colour scheme, and a signal tells listeners
 * after the new colours are in place.
 */
#include "theme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QIconEngine>
#include <QMap>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>

#include <optional>
#include <utility>

#include "palette.h"

namespace kelvo::app {
namespace {

// An icon made on its first use: the icon of the style's `pixmap`.
class StyleIconOnUse final : public QIconEngine {
 public:
  // Stores what to ask for and asks nothing yet, so building the engine reads no image.
  StyleIconOnUse(QPointer<QStyle> style, QStyle::StandardPixmap pixmap)
      : style_(std::move(style)), pixmap_(pixmap) {}
  // Drawing is one of the calls that make the icon. When the style is gone before that, the held
  // icon is null and nothing is drawn.
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().actualSize(size, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().pixmap(size, mode, state);
  }
  // Asking for the sizes also makes the icon, since the sizes are known only from the real one.
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return icon().availableSizes(mode, state);
  }
  // The style has the icon: no need to make it to know.
  bool isNull() override { return style_ == nullptr; }
  // The copy starts unmade even if this engine has its icon already, and asks the style itself on
  // its first use. The caller owns the returned engine.
  QIconEngine* clone() const override { return new StyleIconOnUse(style_, pixmap_); }

 private:
  // The one way to the real icon for painting, sizes and pixmaps. The flag is set before the style
  // is asked, so there is a single attempt: a missing style or a null icon is remembered and not
  // asked for again.
  const QIcon& icon() {
    if (!made_) {
      made_ = true;
      if (style_ != nullptr) {
        icon_ = style_->standardIcon(pixmap_);
      }
    }
    return icon_;
  }

  // Becomes null by itself when the style is destroyed, for instance when the application's style
  // is replaced while an icon lives on. An icon already made stays usable for drawing, though
  // isNull() then answers true.
  QPointer<QStyle> style_;
  QStyle::StandardPixmap pixmap_;
  bool made_ = false;
  QIcon icon_;
};

// Fusion, with the icon of the menu bar's and tool bars' overflow button
// made when it is first drawn: every QMenuBar asks for it as it is built,
// and reading that picture is the first image read of the process, which
// loads every image format plug-in (over a millisecond of the start). The
// button shows only when the menus do not fit.
class ApplicationStyle final : public QProxyStyle {
 public:
  // QProxyStyle takes ownership of the style passed in, so the caller must not delete it.
  explicit ApplicationStyle(QStyle* fusion) : QProxyStyle(fusion) {}
  // Defers just the two overflow arrows; other icons go straight to the base style. For the
  // deferred ones the option and widget are dropped, and the later request is made without them.
  QIcon standardIcon(StandardPixmap pixmap, const QStyleOption* option,
                     const QWidget* widget) const override {
    if (pixmap == SP_ToolBarHorizontalExtensionButton ||
        pixmap == SP_ToolBarVerticalExtensionButton) {
      // The engine is given the base style and not this proxy. Asked through the proxy, the first
      // drawing would receive another deferred icon, whose drawing would ask again, without end.
      // The QIcon owns the new engine.
      return QIcon(new StyleIconOnUse(QPointer<QStyle>(baseStyle()), pixmap));
    }
    return QProxyStyle::standardIcon(pixmap, option, widget);
  }
};

// Names defined by the portal's D-Bus interface, which must match exactly. Service, path and
// interface serve both the read and the signal subscription; the last two strings are sent as the
// read's arguments and compared with the signal's.
constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kPortalSettings[] = "org.freedesktop.portal.Settings";
constexpr char kAppearance[] = "org.freedesktop.appearance";
constexpr char kColorScheme[] = "color-scheme";
// A desktop without the portal answers at once; one whose portal hangs must
// not hold up the window.
constexpr int kPortalTimeoutMs = 300;

// Kept in a function so that it exists whenever it is first asked for. An empty function means
// that the real desktop is queried.
std::function<bool()>& desktopProbe() {
  static std::function<bool()> probe;
  return probe;
}

// The application's palette as the platform gave it, before the first theme
// replaced it.
const QPalette& platformPalette() {
  // Copied on the first call and never refreshed, so that call has to come before setPalette().
  // Later calls return the same copy whatever theme is in use.
  static const QPalette palette = QGuiApplication::palette();
  return palette;
}

// The portal's color-scheme: true for "prefer dark", false for "prefer
// light", nothing when there is no session bus, no portal, no answer in
// time, or no preference.
std::optional<bool> portalPrefersDark() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    return std::nullopt;
  }
  // Read takes the setting's namespace and its key, in this order.
  QDBusMessage call =
      QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                     QLatin1String(kPortalSettings), QStringLiteral("Read"));
  call << QLatin1String(kAppearance) << QLatin1String(kColorScheme);
  // Blocks the calling thread until the answer or the timeout. A timeout or a D-Bus error comes
  // back as a message of another type than ReplyMessage, which the next check turns into no
  // answer.
  const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    return std::nullopt;
  }
  // The value arrives wrapped in one variant or (older portals) two.
  QVariant value = reply.arguments().constFirst();
  // Unwraps as many layers as there are, so a number inside one variant and a number inside two
  // both end as the plain number.
  while (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
    value = qvariant_cast<QDBusVariant>(value).variant();
  }
  bool ok = false;
  // A value that does not convert to a number clears ok. With a number, 1 gives true and 2 gives
  // false, while 0 (no preference) or an unknown 3 gives nothing, which lets the caller fall back
  // to the platform palette.
  const uint scheme = value.toUInt(&ok);
  if (!ok || (scheme != 1 && scheme != 2)) {
    return std::nullopt;
  }
  return scheme == 1;
}

// The colours one theme is made of.
struct Look {
  // Both look functions must set each field: a colour left out stays invalid, which rgba() would
  // write as opaque black.
  QColor window;
  QColor surface;      // input fields, menus
  QColor text;         // all text on the window and in fields
  QColor muted;        // labels, placeholders, disabled text
  // This colour and the text on it reach widgets through the palette alone; the style sheet has no
  // placeholder for them.
  QColor primary;      // highlights
  QColor primaryText;  // text on the primary colour
  QColor raised;       // raised buttons
  QColor raisedText;
  QColor idleBorder;    // input fields without focus
  QColor focusBorder;   // input fields with focus
  QColor toggleBorder;  // toggle buttons
  QColor toggleFill;    // a checked toggle button
  // The pressed tint is this colour with its alpha doubled, so the alpha must stay at 127 or
  // below. The light theme's 18 becomes 36, the dark theme's 26 becomes 52.
  QColor hover;         // a faint tint under the mouse
  QColor selection;     // selected text, the menu entry under the mouse
  QColor selectionText;
  QColor divider;
  QColor error;
  QColor disabledFill;
  QColor dialog;        // the surface of a dialog over the page
  QColor dialogBorder;  // its outline, which sets it off without a window manager's frame
  QColor outline;       // secondary (outlined) buttons
};

// The window is slightly off white so that the white fields, menus and dialogs stand out from it.
Look lightLook() {
  Look look;
  look.window = QColor(0xFA, 0xFA, 0xFA);
  look.surface = Qt::white;
  look.text = palette::kBrandBlue;
  look.muted = palette::kGrey;
  look.primary = palette::kBrandBlue;
  look.primaryText = Qt::white;
  look.raised = palette::kTeal;
  look.raisedText = Qt::white;
  look.idleBorder = palette::kGrey;
  look.focusBorder = palette::kBrandBlue;
  // The toggle colours, the hover tint and the outline share one dark blue and differ in alpha:
  // 102, 36, 18 and 128 of 255. Being translucent, they blend with whatever lies beneath.
  look.toggleBorder = QColor(0x01, 0x20, 0x69, 0x66);
  look.toggleFill = QColor(0x01, 0x20, 0x69, 0x24);
  look.hover = QColor(0x01, 0x20, 0x69, 0x12);
  look.selection = palette::kPaleBlue;
  look.selectionText = palette::kBrandBlue;
  look.divider = QColor(0xDD, 0xE1, 0xE6);
  look.error = QColor(0xC6, 0x28, 0x28);
  look.disabledFill = QColor(0xE0, 0xE0, 0xE0);
  look.dialog = Qt::white;
  look.dialogBorder = QColor(0xB4, 0xBB, 0xC4);
  look.outline = QColor(0x01, 0x20, 0x69, 0x80);
  return look;
}

// The window must stay dark enough for paletteOf() to recognise it: its lightness is (24 + 18) / 2
// = 21, well under the limit of 128, against 250 for the light window.
Look darkLook() {
  Look look;
  look.window = QColor(0x12, 0x14, 0x18);
  look.surface = QColor(0x1E, 0x22, 0x28);
  look.text = palette::kPaleBlue;
  look.muted = QColor(0x8F, 0xA3, 0xA8);
  look.primary = palette::kTeal;
  look.primaryText = Qt::white;
  look.raised = palette::kBrandBlue;
  look.raisedText = Qt::white;
  look.idleBorder = QColor(0x5C, 0x6B, 0x70);
  look.focusBorder = palette::kPaleBlue;
  // The dark counterpart of the translucent blue: one pale tone at alpha 128 here, 26 for the
  // hover tint and 153 for the outline.
  look.toggleBorder = QColor(0xCC, 0xE6, 0xEB, 0x80);
  look.toggleFill = palette::kAccentOrange;
  look.hover = QColor(0xCC, 0xE6, 0xEB, 0x1A);
  look.selection = palette::kTeal;
  look.selectionText = Qt::white;
  look.divider = QColor(0x33, 0x3A, 0x42);
  look.error = QColor(0xEF, 0x9A, 0x9A);
  look.disabledFill = QColor(0x2C, 0x31, 0x38);
  look.dialog = QColor(0x23, 0x28, 0x2F);
  look.dialogBorder = QColor(0x5C, 0x6B, 0x70);
  look.outline = QColor(0xCC, 0xE6, 0xEB, 0x99);
  return look;
}

// Serves what the style sheet does not cover. Setting a role without a group sets it for the
// active, inactive and disabled groups together, so the disabled exceptions have to come last or
// they would be overwritten.
QPalette paletteOf(const Look& look) {
  QPalette colours;
  colours.setColor(QPalette::Window, look.window);
  colours.setColor(QPalette::WindowText, look.text);
  colours.setColor(QPalette::Base, look.surface);
  colours.setColor(QPalette::AlternateBase, look.window);
  colours.setColor(QPalette::Text, look.text);
  colours.setColor(QPalette::PlaceholderText, look.muted);
  // The surface colour, not the raised one: raised buttons get their fill from the style sheet's
  // rule for non-flat push buttons.
  colours.setColor(QPalette::Button, look.surface);
  colours.setColor(QPalette::ButtonText, look.text);
  colours.setColor(QPalette::BrightText, Qt::white);
  colours.setColor(QPalette::Highlight, look.primary);
  colours.setColor(QPalette::HighlightedText, look.primaryText);
  colours.setColor(QPalette::Link, palette::kAccentOrange);
  colours.setColor(QPalette::LinkVisited, palette::kAccentOrange);
  colours.setColor(QPalette::ToolTipBase, look.surface);
  colours.setColor(QPalette::ToolTipText, look.text);
  // Fusion draws frames and bevels from these.
  const bool dark = look.window.lightness() < 128;
  // On the dark theme the edges are derived from the surface. lighter(140) multiplies the
  // brightness by 1.4, so the surface's 40 becomes about 56, and lighter(120) below gives about
  // 48, which keeps the order from bright to dim.
  colours.setColor(QPalette::Light, dark ? look.surface.lighter(140) : Qt::white);
  colours.setColor(QPalette::Midlight, dark ? look.surface.lighter(120) : look.window);
  colours.setColor(QPalette::Mid, look.divider);
  colours.setColor(QPalette::Dark, dark ? look.window.darker(150) : look.divider.darker(130));
  colours.setColor(QPalette::Shadow, dark ? Qt::black : QColor(0x70, 0x70, 0x70));
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    colours.setColor(QPalette::Disabled, role, look.muted);
  }
  colours.setColor(QPalette::Disabled, QPalette::Highlight, look.muted);
  return colours;
}

// Writes alpha on the scale of 0 to 255, as the literals in the sheet do; the light hover tint
// becomes "rgba(1, 32, 105, 18)". QColor::name() would drop the alpha.
QString rgba(const QColor& colour) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(colour.red())
      .arg(colour.green())
      .arg(colour.blue())
      .arg(colour.alpha());
}

// Fills a template whose placeholders are names between @ signs. A new placeholder needs an entry
// in the map below, otherwise its text stays in the finished sheet.
QString styleSheetOf(const Look& look) {
  // Rules of equal weight are decided by order, so the segment rules must follow the toggle rule
  // whose borders and corners they change, and a link button must be flat or the later raised rule
  // repaints it. Where focus thickens a border, the padding shrinks to match so that nothing
  // shifts: a text field has 1 + 6 pixels above its text without focus and 2 + 5 with it.
  QString sheet = QStringLiteral(R"(
QWidget[role="appBar"] { background: @brand@; }
QWidget[role="appBar"] QLabel { color: #FFFFFF; }
QLabel[role="appBarTitle"] { color: #FFFFFF; font-size: 16px; font-weight: 600; }
QWidget[role="appBar"] QToolButton { background: transparent; border: none; border-radius: 20px; }
QWidget[role="appBar"] QToolButton:hover { background: rgba(255, 255, 255, 30); }
QWidget[role="appBar"] QToolButton:pressed { background: rgba(255, 255, 255, 60); }
QToolButton[hideMenuIndicator="true"]::menu-indicator { image: none; width: 0px; }
QWidget[role="appBar"] QTabBar::tab { background: transparent; border: none;
  border-bottom: 3px solid transparent; padding: 6px 0px; min-height: 36px; }
QWidget[role="appBar"] QTabBar::tab:selected { border-bottom: 3px solid @accent@; }
QWidget[role="appBar"] QTabBar::tab:hover:!selected { background: rgba(255, 255, 255, 20); }
QLabel[role="dialogTitle"] { color: @text@; font-size: 20px; font-weight: 600; }
QLabel[role="large"] { font-size: 20px; }
QDialog QLabel#messageText { font-size: 15px; }
QCheckBox[role="switch"], QLabel[role="setting"] { font-size: 16px; }
QLabel[role="aboutHeading"] { font-size: 16px; }
QPushButton[role="contactLink"] { color: @text@; text-decoration: underline; background: transparent;
  border: none; padding: 2px 0px; font-size: 15px; }
QLabel[role="contact"] { font-size: 15px; }
QLabel[role="notice"] { color: @muted@; font-size: 13px; }
QLabel[role="sectionLabel"] { color: @muted@; font-size: 14px; font-weight: 600; }
QLabel[role="fieldError"] { color: @error@; }
QLabel[role="fieldLabel"] { color: @muted@; }
QFrame[role="divider"] { background: @divider@; border: none; min-height: 1px; max-height: 1px; }
QPushButton[role="link"] { color: @accent@; text-decoration: underline; background: transparent;
  border: none; padding: 2px 0px; font-size: 16px; }
QPushButton[flat="false"] { background: @raised@; color: @raisedText@; font-size: 20px; border: none;
  border-radius: 6px; padding: 8px 20px; min-width: 64px; }
QPushButton[flat="false"]:hover { background: @raisedHover@; }
QPushButton[flat="false"]:pressed { background: @raisedPressed@; }
QPushButton[flat="false"]:focus { border: 2px solid rgba(255, 255, 255, 150); padding: 6px 18px; }
QPushButton[flat="false"]:disabled { background: @disabledFill@; color: @muted@; }
QDialog#messageDialog, QDialog[role="formDialog"], QDialog#addFieldDialog,
QDialog#progressScreen { background: @dialog@;
  border: 1px solid @dialogBorder@; }
QDialog QPushButton#cancelButton { background: transparent; color: @text@;
  border: 1px solid @outline@; padding: 7px 19px; }
QDialog QPushButton#cancelButton:hover, QPushButton#clearButton:hover { background: @hover@; }
QDialog QPushButton#cancelButton:pressed, QPushButton#clearButton:pressed {
  background: @pressed@; }
QDialog QPushButton#cancelButton:focus { border: 2px solid @focusBorder@; padding: 6px 18px; }
QPushButton#clearButton { background: transparent; color: @text@; font-size: 15px;
  border: 1px solid @outline@; border-radius: 8px; padding: 7px 11px; min-width: 0px; }
QPushButton#clearButton:focus { border: 2px solid @focusBorder@; padding: 6px 10px; }
QDialog QPushButton#cancelButton:disabled, QPushButton#clearButton:disabled { color: @muted@; }
QLineEdit, QPlainTextEdit, QTextEdit { background: @surface@; color: @text@;
  border: 1px solid @idleBorder@; border-radius: 4px; padding: 6px 8px;
  selection-background-color: @selection@; selection-color: @selectionText@; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 2px solid @focusBorder@;
  padding: 5px 7px; }
QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled { color: @muted@; }
QToolButton[role="toggle"] { background: transparent; border: 1px solid @toggleBorder@;
  border-radius: 0px; padding: 8px 14px; }
QToolButton[role="toggle"]:hover:!checked { background: @hover@; }
QToolButton[role="toggle"]:checked { background: @toggleFill@; }
QToolButton[segment="first"] { border-top-left-radius: 6px; border-bottom-left-radius: 6px; }
QToolButton[segment="middle"] { border-left: none; }
QToolButton[segment="last"] { border-left: none; border-top-right-radius: 6px;
  border-bottom-right-radius: 6px; }
QListWidget#notepadList, QListWidget#groupList { background: transparent; border: none;
  font-size: 16px; outline: none; }
QListWidget#notepadList::item, QListWidget#groupList::item { border-bottom: 1px solid @divider@;
  padding: 12px 8px; }
QListWidget#notepadList::item:hover, QListWidget#groupList::item:hover { background: @hover@; }
QListWidget#notepadList::item:selected, QListWidget#groupList::item:selected {
  background: @selection@; color: @selectionText@; }
QWidget[role="warningLine"] { border: 1px solid @accent@; border-radius: 6px; }
QMenu { background: @surface@; border: 1px solid @divider@; padding: 4px 0px; }
QMenu::item { color: @text@; padding: 8px 28px 8px 20px; }
QMenu::item:selected { background: @selection@; color: @selectionText@; }
QToolTip { background: @surface@; color: @text@; border: 1px solid @divider@; padding: 4px; }
)");
  // The brand and accent colours are the same in both themes; the rest follows the look, with the
  // hover and pressed shades computed from it.
  const QMap<QString, QString> values{
      {QStringLiteral("brand"), palette::kBrandBlue.name()},
      {QStringLiteral("accent"), palette::kAccentOrange.name()},
      {QStringLiteral("surface"), rgba(look.surface)},
      {QStringLiteral("text"), rgba(look.text)},
      {QStringLiteral("muted"), rgba(look.muted)},
      {QStringLiteral("raised"), rgba(look.raised)},
      {QStringLiteral("raisedHover"), rgba(look.raised.lighter(112))},
      {QStringLiteral("raisedPressed"), rgba(look.raised.darker(115))},
      {QStringLiteral("raisedText"), rgba(look.raisedText)},
      {QStringLiteral("idleBorder"), rgba(look.idleBorder)},
      {QStringLiteral("focusBorder"), rgba(look.focusBorder)},
      {QStringLiteral("toggleBorder"), rgba(look.toggleBorder)},
      {QStringLiteral("toggleFill"), rgba(look.toggleFill)},
      {QStringLiteral("hover"), rgba(look.hover)},
      {QStringLiteral("selection"), rgba(look.selection)},
      {QStringLiteral("selectionText"), rgba(look.selectionText)},
      {QStringLiteral("divider"), rgba(look.divider)},
      {QStringLiteral("error"), rgba(look.error)},
      {QStringLiteral("disabledFill"), rgba(look.disabledFill)},
      {QStringLiteral("dialog"), rgba(look.dialog)},
      {QStringLiteral("dialogBorder"), rgba(look.dialogBorder)},
      {QStringLiteral("outline"), rgba(look.outline)},
      {QStringLiteral("pressed"), rgba(QColor(look.hover.red(), look.hover.green(),
                                              look.hover.blue(), look.hover.alpha() * 2))},
  };
  // Matching both @ signs keeps "raised" from hitting the start of "@raisedHover@". No value
  // contains an @, so the order of replacement does not matter.
  for (auto it = values.cbegin(); it != values.cend(); ++it) {
    sheet.replace(QLatin1Char('@') + it.key() + QLatin1Char('@'), it.value());
  }
  return sheet;
}

// Hears the portal's SettingChanged signal and re-applies the System mode
// when the desktop's colour scheme changed. (The slot takes the whole
// message: QtDBus does not hand a variant argument to a slot.)
class PortalWatcher : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 public slots:
  // The signal carries namespace, key and value. The value is not used: apply() queries the
  // desktop again, so a change takes the same path as the first reading. The mode check is what
  // silences the watcher under a fixed theme, as the subscription is not removed.
  void settingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() >= 2 && arguments.at(0).toString() == QLatin1String(kAppearance) &&
        arguments.at(1).toString() == QLatin1String(kColorScheme) &&
        Theme::instance().mode() == ThemeMode::System) {
      Theme::instance().apply(ThemeMode::System);
    }
  }
};

}  // namespace

Theme& Theme::instance() {
  static Theme theme;
  return theme;
}

// Follows the last apply(); before the first one it gives the light theme's colour. Whoever keeps
// icons made with it has to make them again on changed().
QColor Theme::iconColor() const {
  return dark_ ? palette::kPaleBlue : palette::kBrandBlue;
}

// Takes effect at the next query. The theme in use is not applied again here.
void Theme::setDesktopProbe(std::function<bool()> probe) {
  desktopProbe() = std::move(probe);
}

// The first source with an answer wins, and a set probe keeps the bus from being touched at all.
bool Theme::desktopPrefersDark() {
  if (desktopProbe()) {
    return desktopProbe()();
  }
  if (const std::optional<bool> dark = portalPrefersDark()) {
    return *dark;
  }
  // Must read the saved palette, not the current one: after a dark theme the current window colour
  // is dark, and the System mode would then keep answering dark.
  return platformPalette().color(QPalette::Window).lightness() < 128;
}

// Subscribes once for the life of the application. Without an application object the flag stays
// clear, so a later apply() can try again; without a session bus it is already set and no further
// attempt is made.
void Theme::watchDesktop() {
  if (watching_ || QCoreApplication::instance() == nullptr) {
    return;
  }
  watching_ = true;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    return;
  }
  // The application object is the parent and deletes the watcher.
  auto* watcher = new PortalWatcher(QCoreApplication::instance());
  bus.connect(QLatin1String(kPortalService), QLatin1String(kPortalPath),
              QLatin1String(kPortalSettings), QStringLiteral("SettingChanged"), watcher,
              SLOT(settingChanged(QDBusMessage)));
}

// The flag is set before the attempt, so it is made once even if Fusion cannot be created; the
// platform's style then stays. QApplication takes ownership of the new style.
void Theme::installStyle() {
  static bool installed = false;
  if (!installed) {
    installed = true;
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
      QApplication::setStyle(new ApplicationStyle(fusion));
    }
  }
}

// Calling it again with the current mode is meaningful: that is how a changed desktop scheme is
// taken up. In System mode the call may wait for the portal's answer.
void Theme::apply(ThemeMode mode) {
  // The platform's own palette is what the System mode falls back to: keep
  // it before the first theme replaces it.
  platformPalette();
  // Comes before the palette and the sheet, so that both are laid over the final style.
  installStyle();
  mode_ = mode;
  // Subscribing before the query means that a change made between the two still arrives as a
  // signal.
  if (mode == ThemeMode::System) {
    watchDesktop();
  }
  // The desktop is asked in System mode alone; the fixed modes never wait for the bus.
  dark_ = mode == ThemeMode::Dark || (mode == ThemeMode::System && desktopPrefersDark());
  const Look look = dark_ ? darkLook() : lightLook();
  QApplication::setPalette(paletteOf(look));
  const QString sheet = styleSheetOf(look);
  // Setting an application style sheet restyles the existing widgets, which is costly, so an
  // identical sheet is skipped, as when System is applied again and the scheme is still the same.
  if (qApp->styleSheet() != sheet) {
    qApp->setStyleSheet(sheet);
  }
  // Sent last, so that listeners already find the new palette, isDark() and iconColor(). It is
  // sent on each call, even when the darkness did not change.
  emit changed(dark_);
}

}  // namespace kelvo::app

#include "theme.moc"
