// What the device and backup tests share: a client of the test's own that
// looks into whatever token is attached, a sample notepad, the way to the
// device screens, and the connection message and error answered.
#pragma once

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

#include "app_driver.h"
#include "app_flows.h"
#include "app_harness.h"
#include "card_utils.h"
#include "device/device_settings_page.h"
#include "device/dubl_card_page.h"
#include "main_page.h"
#include "notepad/notepad_logic.h"

namespace kelvo::app::test {

inline const QString kOk = QStringLiteral("ОК");
inline const QString kCancel = QStringLiteral("Отмена");
inline const QString kErrorTitle = QStringLiteral("Ошибка");
inline const QString kMessageTitle = QStringLiteral("Сообщение");
inline const QString kNotConnected = QStringLiteral("Не удалось подключиться к КЕЛВО.\r\n");

template <typename T>
T await(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}

// A client of the test's own on whatever token is attached, its PIN
// verified: how the test looks into a token without the screens.
class Probe {
 public:
  explicit Probe(const QString& pin) : wire_(newCardWire()) {
    await(wire_->readerInit());
    ok_ = await(wire_->readerConnect(nullptr)) == 0 && await(wire_->readerVerifyPin(pin)) == 0;
  }
  ~Probe() { await(wire_->readerDisconnect()); }
  bool ok() const { return ok_; }
  QString encrypt(const QString& text) { return await(wire_->readerEncryptMes(text, 1, {}, {})); }
  QString decrypt(const QString& text) { return await(wire_->readerDecryptMes(text, 1, {}, {})); }
  QString error() { return await(wire_->readerGetError()); }
  QStringList groups() { return await(wire_->readerGetGroupList()); }
  bool createGroup(const QString& name) {
    const QString phrase = QString::fromLatin1(kelvo::test::secrets::kPhrase);
    return await(wire_->readerCreateGroup(name, phrase)) == 0;
  }
  // The notepad's tables, or nothing when it could not be read.
  std::optional<std::vector<notepad::NotepadTable>> tables() {
    auto notepad = std::make_shared<Notepad>();
    const QList<int> info = await(wire_->readerGetNoteInf());
    if (await(ReadNote(notepad, info, wire_)) != kNoteOk) {
      return std::nullopt;
    }
    return notepad->tables;
  }
  bool saveTables(const std::vector<notepad::NotepadTable>& tables) {
    auto notepad = std::make_shared<Notepad>();
    const QList<int> info = await(wire_->readerGetNoteInf());
    if (await(ReadNote(notepad, info, wire_)) != kNoteOk) {
      return false;
    }
    notepad->tables = tables;
    return await(WriteNote(notepad, wire_)) == kNoteOk;
  }
  qint64 writeRaw(int off, const QByteArray& data) {
    return await(wire_->readerWriteNote(off, data));
  }
  QByteArray readRaw(int off, int size) { return await(wire_->readerReadNote(off, size)); }

 private:
  std::shared_ptr<client::CardWire> wire_;
  bool ok_ = false;
};

inline std::vector<notepad::NotepadTable> sampleTables() {
  using notepad::NotepadColumnType;
  using notepad::NotepadRecord;
  using notepad::NotepadRecordField;
  return {notepad::NotepadTable{
      "Почта",
      {NotepadRecord{{NotepadRecordField{"Название", "ящик", NotepadColumnType::TypeText},
                      NotepadRecordField{"Пароль", "секрет", NotepadColumnType::TypeSecret}}}}}};
}

// Clicks `name` once the flow that closed the last dialog has gone on.
inline void press(QWidget* page, const char* name) {
  QTest::qWait(20);
  click(find<QWidget>(page, QLatin1String(name)));
}

// From the main page through the menu entry "Управление носителем".
inline DeviceSettingsPage* openDevice(AppHarness& harness) {
  auto* main = waitForTop<MainPage>(harness);
  if (main == nullptr) {
    return nullptr;
  }
  QTest::qWait(20);
  find<QAction>(main, QStringLiteral("deviceAction"))->trigger();
  return waitForTop<DeviceSettingsPage>(harness);
}

inline DublCardPage* openDubl(AppHarness& harness) {
  DeviceSettingsPage* device = openDevice(harness);
  if (device == nullptr) {
    return nullptr;
  }
  press(device, "tileDubl");
  return waitForTop<DublCardPage>(harness);
}

inline void fillDubl(DublCardPage* page, const QString& srcPuk, const QString& srcPin,
                     const QString& dstPuk, const QString& dstPin) {
  const struct {
    const char* name;
    const QString& text;
  } fields[] = {{"srcPukField", srcPuk},
                {"srcPinField", srcPin},
                {"dstPukField", dstPuk},
                {"dstPinField", dstPin}};
  for (const auto& field : fields) {
    auto* edit = find<QLineEdit>(page, QLatin1String(field.name));
    edit->clear();
    typeInto(edit, field.text);
  }
}

// Waits for the connection message, checks its text, and answers it.
inline bool answerConnect(const QString& text, const QString& button = QStringLiteral("ОК")) {
  QDialog* dialog = waitForDialog(kMessageTitle);
  if (dialog == nullptr) {
    qWarning("no connection message");
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* other = qobject_cast<QDialog*>(widget); other != nullptr && other->isVisible()) {
        qWarning("open: %s: %s", qPrintable(other->windowTitle()), qPrintable(dialogText(other)));
      }
    }
    return false;
  }
  if (dialogText(dialog) != text) {
    qWarning("connection message: %s", qPrintable(dialogText(dialog)));
    return false;
  }
  return pressButton(dialog, button);
}

// The text of the error message, closed with "ОК"; null when none came.
inline QString takeError(int timeoutMs = 30000) {
  QDialog* dialog = waitForDialog(kErrorTitle, timeoutMs);
  if (dialog == nullptr) {
    return {};
  }
  const QString text = dialogText(dialog);
  return pressButton(dialog, kOk) ? text : QString();
}

}  // namespace kelvo::app::test
