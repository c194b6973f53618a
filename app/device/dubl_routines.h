// The steps a duplication and a backup copy are built from. Each routine
// works on a client of its own (never the application's), tells the user
// first which single token to attach, runs behind the progress screen and,
// whatever fails, closes the progress screen, disconnects its client,
// removes what it wrote to disk and answers the message to show.
//
// Duplication reads the main token's duplication data and notepad block
// (AcceptDublRequest) and, after the user swapped tokens, writes them into
// the target (PerformDubl), which is wiped only once its PIN and PUK were
// verified. The backup copy uses the same two routines in backup mode: the
// main token encrypts the data under a temporary group into a file, and
// the backup token, invited into that group with its own request
// (CreateDublRequest), decrypts the file and takes the data.
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

class QWidget;

namespace kelvo::client {
class CardWire;
}

namespace kelvo::app {

// True while a duplication routine shows its progress screen.
bool isPrecessRun();

// Asks the user to attach the token (`message`) and connects `wire` to it;
// a failed attempt asks again with "Не удалось подключиться к КЕЛВО." in
// front. False when the user cancelled, after 20 failed attempts, or when
// `context` went away.
QCoro::Task<bool> ConnectForDubl(QWidget* context, std::shared_ptr<client::CardWire> wire,
                                 QString message);

// What AcceptDublRequest read from the main token. `error` is null on
// success, else the message to show.
struct DublRead {
  QString error;
  // Duplication mode: the duplication data (hexadecimal text) and the
  // notepad block (empty when the token has none, or when the user chose to
  // go on without a notepad that could not be read cleanly).
  QString dublData;
  QByteArray noteBlock;
  // Backup mode: the temporary backup file and the invitation text.
  QString filePath;
  QString invite;
};

// Reads the main token. Duplication mode (`isDubl`): the duplication data
// and the notepad block. Backup mode: the backup file, made in the backup's
// own folder, and the invitation of the backup token (`request`) into the
// temporary group. The secrets given are overwritten when it ends.
QCoro::Task<DublRead> AcceptDublRequest(QWidget* context, QString pasPhrase, QString request,
                                        QString puk, QString pin, bool isDubl);

// Writes the target token. Duplication mode: `dublData` and `content` (the
// notepad block, written when not empty). Backup mode: `content` is the
// encrypted backup, opened with `invite` and `pasPhrase`. Null on success,
// else the message to show. The secrets given are overwritten when it ends.
//
// Nothing is wiped before what will be written was proved whole: empty or
// malformed duplication data, a notepad block that does not unpack, or a
// backup whose CRC or content does not hold are refused before any token
// contact (the backup's content once decrypted, before the wipe). In
// backup mode the temporary group that the invitation made stays on the
// token until the wipe, so that a run that failed before the wipe can be
// repeated with the same file; a failure from the wipe on says that a new
// request and file are needed.
QCoro::Task<QString> PerformDubl(QWidget* context, QString pasPhrase, QString invite,
                                 QString dublData, QByteArray content, QString puk, QString pin,
                                 bool isDubl);

// The backup token's request for the backup copy, made from `pasPhrase`.
struct DublRequest {
  QString error;
  QString request;
};
QCoro::Task<DublRequest> CreateDublRequest(QWidget* context, QString pasPhrase, QString pin);

// The context of the routines' texts (QCoreApplication::translate).
inline constexpr char kDublTextContext[] = "DublRoutines";

// What a step that the user cancelled (or that found no token) answers.
inline constexpr char kDublCancelled[] = QT_TRANSLATE_NOOP("DublRoutines", "Действие отменено");

// The question asked when the main token's notepad could not be read
// cleanly; "ОК" goes on without the notepad.
inline constexpr char kDamagedNoteQuestion[] = QT_TRANSLATE_NOOP(
    "DublRoutines",
    "Не удалось без ошибок прочитать Блокнот основного КЕЛВО. Перенести остальные данные без "
    "Блокнота?");

}  // namespace kelvo::app
