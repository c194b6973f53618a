#include "notepad_settings_page.h"

#include <QGridLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "app_bar.h"
#include "back_keys.h"
#include "card_utils.h"
#include "message_dialog.h"
#include "notepad/notepad_record_column_page.h"
#include "notepad/notepad_rows.h"
#include "notepad/notepad_template.h"
#include "page_head.h"
#include "page_texts.h"
#include "password_change_page.h"
#include "password_dialog.h"
#include "progress_screen.h"
#include "tile_grid.h"
#include "ui_language.h"

namespace kelvo::app {
namespace {

using notepad::NotepadPolicyMode;

// The notepad password and the policy switch exist from this version on.
constexpr int kFirstVersionWithNotePassword = 6;
constexpr int kSpacing = 12;

QString policyButtonText(NotepadPolicyMode policy) {
  return policy == NotepadPolicyMode::ModePolicyPIN
             ? NotepadSettingsPage::tr("Включить дополнительный пароль Блокнота")
             : NotepadSettingsPage::tr("Выключить дополнительный пароль Блокнота");
}

// Sets the caption of the tile named `name` (if the page has it).
void setTileText(QWidget* page, const char* name, const QString& text) {
  if (auto* tile = page->findChild<QPushButton*>(QLatin1String(name), Qt::FindDirectChildrenOnly)) {
    tile->setText(text);
    tile->setAccessibleName(text);
  }
}

}  // namespace

NotepadSettingsPage::NotepadSettingsPage(std::shared_ptr<notepad::Notepad> notepad, QWidget* parent)
    : Page(parent), notepad_(std::move(notepad)) {
  const auto [layout, bar] =
      addPageHead(this, QStringLiteral("notepadSettingsPage"), tr("Настройки Блокнота"));
  connect(bar, &AppBar::backPressed, this, &NotepadSettingsPage::leave);

  // Each action opens a dialog or a page at once, which keeps a second one
  // from starting.
  std::vector<TileSpec> tiles;
  if (notepad_->cardVer >= kFirstVersionWithNotePassword) {
    tiles.push_back({policyButtonText(notepad_->policy), "tilePolicy", [this] { changePolicy(); }});
    tiles.push_back({tr("Сменить пароль Блокнота"), "tileChangeNotePas",
                     [this] { openPasswordPage(PasChangeMode::changePasNote); }});
    tiles.push_back({tr("Разблокировать пароль Блокнота"), "tileUnblockNotePas",
                     [this] { openPasswordPage(PasChangeMode::unblockPasNote); }});
  }
  tiles.push_back({tr("Сменить шаблон записи"), "tileTemplate", [this] { openTemplate(); }});
  // One column of full-width tiles, further in from the page's edges.
  QGridLayout* column = makeTileGrid(this, tiles, 1);
  column->setContentsMargins(kSpacing * 2, kSpacing * 2, kSpacing * 2, kSpacing * 2);
  policyButton_ = findChild<QPushButton*>(QStringLiteral("tilePolicy"), Qt::FindDirectChildrenOnly);
  layout->addStretch();
  layout->addLayout(column);
  layout->addStretch();

  installBackKeys(this, &NotepadSettingsPage::leave);
  i18n::retranslated(this, [this, bar = bar] {
    setPageTitle(this, bar, tr("Настройки Блокнота"));
    showPolicy();
    setTileText(this, "tileChangeNotePas", tr("Сменить пароль Блокнота"));
    setTileText(this, "tileUnblockNotePas", tr("Разблокировать пароль Блокнота"));
    setTileText(this, "tileTemplate", tr("Сменить шаблон записи"));
  });
}

void NotepadSettingsPage::leave() {
  closePage();
}

void NotepadSettingsPage::showPolicy() {
  if (policyButton_ != nullptr) {
    policyButton_->setText(policyButtonText(notepad_->policy));
    policyButton_->setAccessibleName(policyButton_->text());
  }
}

QCoro::Task<void> NotepadSettingsPage::changePolicy() {
  const QPointer<NotepadSettingsPage> self(this);
  const std::shared_ptr<client::CardWire> wire = cardWire();
  const QString answer = co_await MessageDialog::show(
      this, tr("Предупреждение"),
      tr("Внимание! Будет изменена политика доступа к Блокноту!\r\nНажмите 'ОК' для "
         "подтверждения действия."),
      tr("ОК"), tr("Отмена"));
  if (!self || answer != kResultOk) {
    co_return;
  }
  const bool verified = co_await showPinValidate(this, PasMode::ModePUK, false);
  if (!self || !verified) {
    co_return;
  }
  ProgressHandle progress = co_await showProgressScreen(this);
  const qint64 code = co_await wire->readerChangeNotePolicy();
  QString error;
  if (code != 0) {
    error = co_await wire->readerGetError();
  }
  progress.close();
  if (!self) {
    co_return;
  }
  if (code != 0) {
    co_await MessageDialog::show(this, tr("Ошибка"), error, tr("ОК"));
    co_return;
  }
  const bool nowNote = notepad_->policy == NotepadPolicyMode::ModePolicyPIN;
  notepad_->policy = nowNote ? NotepadPolicyMode::ModePolicyNote : NotepadPolicyMode::ModePolicyPIN;
  showPolicy();
  // Chosen before the co_await: GCC 12 destroys the result of a conditional
  // expression given as an argument there twice.
  const QString done = nowNote ? tr("Доступ к Блокноту по дополнительному паролю включён")
                               : tr("Доступ к Блокноту по дополнительному паролю выключен");
  co_await MessageDialog::show(this, tr("Сообщение"), done, tr("ОК"));
}

// Nothing of the page is used after the wait, so no guard is needed here. Without a navigator the
// call does nothing.
QCoro::Task<void> NotepadSettingsPage::openPasswordPage(PasChangeMode mode) {
  if (Navigator* navigator = Navigator::of(this)) {
    co_await navigator->push(new PasswordChangePage(mode));
  }
}

QCoro::Task<void> NotepadSettingsPage::openTemplate() {
  // Read at each press, so the page starts from the template stored at that moment; a template
  // that cannot be read opens nothing.
  const std::optional<notepad::NotepadRecord> record = getDefaultRecord();
  Navigator* navigator = Navigator::of(this);
  if (!record || navigator == nullptr) {
    co_return;
  }
  co_await navigator->push(new NotepadRecordColumnPage(*record));
}

}  // namespace kelvo::app
