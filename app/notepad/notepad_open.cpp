/*
 * Walks the token through the steps that come before the notepad screen: connect, make the area if
 * the version needs it, read the note information, verify access, read the current copy. Each step
 * runs only if the earlier one succeeded, and `outcome` carries the result to the end, where the
 * function shows an error, stops quietly or pushes the page. Every wait may outlive the calling
 * widget, so `guard` is tested before that widget is used again. The model is shared, so the page
 * continues with the object that was filled here.
 */
#include "notepad_open.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "card_utils.h"
#include "message_dialog.h"
#include "navigator.h"
#include "notepad/notepad_logic.h"
#include "notepad/notepad_page.h"
#include "progress_screen.h"

namespace kelvo::app {
namespace {

// Tokens up to this version need their notepad area made first.
constexpr int kLastVersionWithoutArea = 3;

// Open leads to the page, Nothing ends without a message, and Failure shows the token's error. The
// variable starts as Failure, so a path that sets nothing ends in the message.
enum class Outcome { Open, Nothing, Failure };

// translate() gets a variable here, which the translation tools cannot collect, so callers wrap
// their literals in QT_TRANSLATE_NOOP with the same context.
QString text(const char* source) {
  return QCoreApplication::translate("NotepadOpen", source);
}

}  // namespace

QCoro::Task<void> NotepadOpen(QWidget* context) {
  const QPointer<QWidget> guard(context);
  const std::shared_ptr<client::CardWire> wire = cardWire();
  auto notepad = std::make_shared<notepad::Notepad>();

  const bool attached = co_await checkAndReconnectReader(context, false);
  if (!attached) {
    co_await wire->readerDisconnect();
    co_return;
  }
  if (!guard) {
    co_return;
  }

  Outcome outcome = Outcome::Failure;
  QList<int> info;
  bool ready = true;
  {
    // The handle lives only in this block, which ends before the PIN is asked for.
    ProgressHandle progress = co_await showProgressScreen(context);
    if (wire->GetCardVer() <= kLastVersionWithoutArea) {
      const qint64 created = co_await wire->readerCreateNote();
      // A refused creation leaves `info` empty, so everything up to the error message is skipped.
      ready = created == 0;
    }
    if (ready) {
      info = co_await wire->readerGetNoteInf();
    }
  }
  if (!guard) {
    co_return;
  }
  // Entry 0 is the area's size, entry 1 the access policy.
  if (ready && info.size() >= 2) {
    // Policy 1 means the PIN alone and gives false; any other value, such as 0 or 2, gives true
    // and selects the notepad password.
    const bool isNote = info[1] != 1;
    bool verified = co_await verifyPin(isNote);
    if (!guard) {
      co_return;
    }
    // The first refusal is not final: the connection is dropped and made again with verification,
    // and only a second refusal ends the opening.
    if (!verified) {
      co_await wire->readerDisconnect();
      verified = co_await checkAndReconnectReader(context, true, false, isNote);
      if (!guard) {
        co_return;
      }
      if (!verified) {
        co_await wire->readerDisconnect();
        co_return;
      }
    }
    ProgressHandle progress = co_await showProgressScreen(context);
    int code = co_await ReadNote(notepad, info, wire);
    progress.close();
    if (!guard) {
      co_return;
    }
    if (code == kNoteOk) {
      outcome = Outcome::Open;
    } else if (code == kNoteDamaged) {
      const QString answer = co_await MessageDialog::show(
          context, text(QT_TRANSLATE_NOOP("NotepadOpen", "Ошибка")),
          text(QT_TRANSLATE_NOOP("NotepadOpen",
                                 "Данные блокнота повреждены! Работа с блокнотом возможна после "
                                 "его очитски!\r\nУдалить все данные блокнота?")),
          text(QT_TRANSLATE_NOOP("NotepadOpen", "ОК")),
          text(QT_TRANSLATE_NOOP("NotepadOpen", "Отмена")));
      if (!guard) {
        co_return;
      }
      if (answer != kResultOk) {
        outcome = Outcome::Nothing;
      } else {
        ProgressHandle clearing = co_await showProgressScreen(context);
        const qint64 cleared = co_await wire->readerClearNote();
        if (cleared == 0) {
          // A new model, so that nothing the damaged read may have left behind mixes with the
          // second read.
          notepad = std::make_shared<notepad::Notepad>();
          code = co_await ReadNote(notepad, info, wire);
          outcome = code == kNoteOk ? Outcome::Open : Outcome::Nothing;
        }
        clearing.close();
        if (!guard) {
          co_return;
        }
      }
    }
  }

  if (outcome == Outcome::Failure) {
    // Asked for before the disconnect, while the connection the error belongs to is still there.
    const QString error = co_await wire->readerGetError();
    co_await wire->readerDisconnect();
    if (guard) {
      // A read that gave nothing leaves no error text of the token's.
      const QString reason =
          error.isEmpty()
              ? text(QT_TRANSLATE_NOOP("NotepadOpen", "Носитель не ответил на запрос к Блокноту."))
              : error;
      co_await MessageDialog::show(
          guard, text(QT_TRANSLATE_NOOP("NotepadOpen", "Ошибка")),
          text(QT_TRANSLATE_NOOP("NotepadOpen", "Ошибка обработки блокнота! %1")).arg(reason),
          text(QT_TRANSLATE_NOOP("NotepadOpen", "ОК")));
    }
    co_return;
  }
  // The page starts without a connection; its own save connects again.
  co_await wire->readerDisconnect();
  if (!guard || outcome != Outcome::Open) {
    co_return;
  }
  if (Navigator* navigator = Navigator::of(guard)) {
    co_await navigator->push(new NotepadPage(notepad));
  }
}

}  // namespace kelvo::app
