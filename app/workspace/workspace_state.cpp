/*
 * Decides what one press of the main button would do, from the user's edits, taps and file choice.
 * The change rules set the direction and return a FieldEffect for the caller to carry out, since
 * no field is touched here. planPress then turns the direction, the tab and the pass phrase into a
 * PressPlan, whose outcome the caller follows up with startRepetition or dropRepetition. Captions,
 * colour and pass phrase place are worked out from the same state at each call, so they have to be
 * read again after a change. Two free functions at the end check a text before it is sent.
 */
#include "workspace_state.h"

#include <QCoreApplication>

#include "card_utils.h"
#include "palette.h"

namespace kelvo::app {

namespace {

// The captions in the language chosen now. Each is a whole phrase for a
// text and for a file, so that every language words them its own way.
QString text(const char* source) {
  // The context must match the one in the QT_TRANSLATE_NOOP marks below; under another context the
  // lookup finds nothing and the Russian source text is shown.
  return QCoreApplication::translate("WorkspaceState", source);
}

}  // namespace

QColor operationColor(EncOperation operation) {
  switch (operation) {
    case EncOperation::OpEncrypt:
      return palette::kTeal;
    case EncOperation::OpDecrypt:
      return palette::kAccentOrange;
    case EncOperation::OpUnknown:
      break;
  }
  // Reached for OpUnknown, and for a value outside the enumeration.
  return palette::kGrey;
}

// The first pass phrase outlives the press that took it, so it can still be held when the state
// goes.
WorkspaceState::~WorkspaceState() {
  wipeText(firstPasPhr);
}

FieldEffect WorkspaceState::upperChanged(const QString& text, bool focused) {
  FieldEffect effect;
  if (focused) {
    // In file mode a focused change counts whatever the text is, even an empty one: the file is
    // given up and the direction becomes encryption.
    if (fileMode) {
      effect.emptyLower = true;
      leaveFileMode();
      operation = EncOperation::OpEncrypt;
    } else {
      // Only a real edit empties the other side, not the same text again.
      if (!text.isEmpty() && text != lastUpperText) {
        effect.emptyLower = true;
      }
      operation = text.isEmpty() ? EncOperation::OpUnknown : EncOperation::OpEncrypt;
    }
  }
  // Recorded without focus too, so text set by the program becomes the baseline for the user's
  // next edit.
  lastUpperText = text;
  return effect;
}

FieldEffect WorkspaceState::lowerChanged(const QString& text, bool focused,
                                         const std::optional<QString>& clipboardText) {
  FieldEffect effect;
  QString seen = text;
  if (focused) {
    // A paste grows the field by two or more characters at once; a removal
    // is never one. The pasted ciphertext then stands alone in the field.
    const bool paste = text.size() >= lastLowerText.size() + 2;
    // With "AB" in the field, pasting "XYZ" gives "ABXYZ": 5 is at least 2 + 2, so it is a paste.
    // Without clipboard text the field keeps what it has.
    const bool replace = paste && clipboardText.has_value() && !clipboardText->isEmpty();
    if (fileMode || (!text.isEmpty() && text != lastLowerText)) {
      effect.emptyUpper = true;
      if (replace && *clipboardText != text) {
        effect.lowerText = *clipboardText;
        // Remembers the text the field is about to get, "XYZ" in that example, so the change
        // caused by the replacement is not taken for a new edit.
        seen = *clipboardText;
      }
      leaveFileMode();
      operation = EncOperation::OpDecrypt;
    } else {
      // Here the text is empty or unchanged, so the upper field is left alone and only the
      // direction follows.
      operation = text.isEmpty() ? EncOperation::OpUnknown : EncOperation::OpDecrypt;
    }
  }
  lastLowerText = seen;
  return effect;
}

// In file mode the direction was fixed by selectFile, so a tap must not turn it round.
void WorkspaceState::fieldTapped(WorkspaceField field, const QString& text) {
  if (fileMode) {
    return;
  }
  if (text.isEmpty()) {
    operation = EncOperation::OpUnknown;
  } else {
    operation = field == WorkspaceField::Upper ? EncOperation::OpEncrypt : EncOperation::OpDecrypt;
  }
}

void WorkspaceState::clear() {
  leaveFileMode();
  operation = EncOperation::OpUnknown;
  encSideFile.clear();
  decSideFile.clear();
  dropRepetition();
}

void WorkspaceState::leaveFileMode() {
  fileMode = false;
  style = OperationStyle::styleMes;
}

// srcFilePath must be set before the call, as it is copied into the side's file here.
void WorkspaceState::selectFile(EncOperation fileOperation) {
  fileMode = true;
  operation = fileOperation;
  style = OperationStyle::styleFile;
  encSideFile.clear();
  decSideFile.clear();
  (fileOperation == EncOperation::OpEncrypt ? encSideFile : decSideFile) = srcFilePath;
}

// While decrypting this is empty until the output's path is stored in encSideFile, because
// selectFile clears it.
QString WorkspaceState::previewFile() const {
  return operation == EncOperation::OpDecrypt ? encSideFile : srcFilePath;
}

void WorkspaceState::dropRepetition() {
  repeatPhase = false;
  wipeText(firstPasPhr);
}

PressPlan WorkspaceState::planPress(const QString& pasPhraseField, const ApplSettings& settings) {
  PressPlan plan;
  if (operation == EncOperation::OpUnknown) {
    return plan;
  }
  plan.encrypting = operation == EncOperation::OpEncrypt;
  // While repeating, the field holds the second entry, so the first must be kept for the
  // comparison below.
  if (!repeatPhase) {
    wipeText(firstPasPhr);
    firstPasPhr = pasPhraseField;
  }
  plan.modeNumber = workModeNumber(mode);
  if (isGroupTab()) {
    plan.groupName = selectedGroup;
  } else {
    // An encryption uses the first entry, which equals the field except during a repetition.
    plan.pasPhr = plan.encrypting ? firstPasPhr : pasPhraseField;
  }

  // The pass phrase checks guard only an encryption with one's own keys: a
  // group has its own pass phrase on the token.
  const bool ownEncryption = !isGroupTab() && plan.encrypting;
  plan.warnEmptyPasPhr = ownEncryption && plan.pasPhr.isEmpty() && settings.askNullPasPhr;
  if (ownEncryption && settings.askRepeatPasPhr) {
    // An empty pass phrase is not asked for twice: it was just copied from the field, so the
    // comparison below finds both equal and the press goes on. With "abc" the first press stops
    // here, and once startRepetition has run the second one compares.
    if (!plan.pasPhr.isEmpty() && !repeatPhase) {
      // A plan that does not run carries no pass phrase out.
      wipeText(plan.pasPhr);
      plan.outcome = PressOutcome::StartRepetition;
      return plan;
    }
    if (firstPasPhr != pasPhraseField) {
      wipeText(plan.pasPhr);
      plan.outcome = PressOutcome::Mismatch;
      return plan;
    }
  }
  // The pass phrase checks above are skipped on the group tab, so a missing group is always
  // reported as such.
  if (isGroupTab() && selectedGroup.isEmpty()) {
    plan.outcome = PressOutcome::NoGroup;
    return plan;
  }
  plan.outcome = PressOutcome::Run;
  return plan;
}

PasPhrasePlace WorkspaceState::pasPhrasePlace() const {
  if (isGroupTab()) {
    return PasPhrasePlace::Hidden;
  }
  switch (operation) {
    case EncOperation::OpEncrypt:
      return PasPhrasePlace::AboveActions;
    case EncOperation::OpDecrypt:
      return PasPhrasePlace::BelowActions;
    case EncOperation::OpUnknown:
      break;
  }
  return PasPhrasePlace::Hidden;
}

QString WorkspaceState::mainButtonText() const {
  const bool file = style == OperationStyle::styleFile;
  if (operation == EncOperation::OpEncrypt) {
    return file ? text(QT_TRANSLATE_NOOP("WorkspaceState", "Зашифровать\r\nфайл"))
                : text(QT_TRANSLATE_NOOP("WorkspaceState", "Зашифровать"));
  }
  // Also the caption while nothing is pending; the grey colour tells that state apart.
  return file ? text(QT_TRANSLATE_NOOP("WorkspaceState", "Расшифровать\r\nфайл"))
              : text(QT_TRANSLATE_NOOP("WorkspaceState", "Расшифровать"));
}

QString WorkspaceState::upperLabel() const {
  return style == OperationStyle::styleFile
             ? text(QT_TRANSLATE_NOOP("WorkspaceState", "Исходный файл (незашифрованный)"))
             : text(QT_TRANSLATE_NOOP("WorkspaceState", "Исходный текст (незашифрованный)"));
}

QString WorkspaceState::upperHint() const {
  if (fileMode) {
    return text(QT_TRANSLATE_NOOP("WorkspaceState", "Здесь будет расшифрованный файл"));
  }
  return style == OperationStyle::styleFile
             ? text(QT_TRANSLATE_NOOP("WorkspaceState", "Введите файл"))
             : text(QT_TRANSLATE_NOOP("WorkspaceState", "Введите текст"));
}

QString WorkspaceState::lowerLabel() const {
  return style == OperationStyle::styleFile
             ? text(QT_TRANSLATE_NOOP("WorkspaceState", "Зашифрованный файл"))
             : text(QT_TRANSLATE_NOOP("WorkspaceState", "Зашифрованный текст"));
}

QString WorkspaceState::lowerHint() const {
  if (fileMode) {
    return text(QT_TRANSLATE_NOOP("WorkspaceState", "Здесь будет зашифрованный файл"));
  }
  return style == OperationStyle::styleFile
             ? text(QT_TRANSLATE_NOOP("WorkspaceState", "Вставьте зашифрованный файл"))
             : text(QT_TRANSLATE_NOOP("WorkspaceState", "Вставьте зашифрованный текст"));
}

QString WorkspaceState::pasPhraseLabel() const {
  return repeatPhase ? text(QT_TRANSLATE_NOOP("WorkspaceState", "Повторите парольную фразу"))
                     : text(QT_TRANSLATE_NOOP("WorkspaceState", "Парольная фраза"));
}

QString WorkspaceState::pasPhraseHint() const {
  return repeatPhase
             ? text(QT_TRANSLATE_NOOP("WorkspaceState", "Повторите парольную фразу"))
             : text(QT_TRANSLATE_NOOP("WorkspaceState", "Парольная фраза (может быть пустой)"));
}

bool holdsZeroCharacter(const QString& text) {
  // QString carries its length, so a zero in the middle of the text is found too.
  return text.contains(QChar(u'\0'));
}

bool pasPhraseTooLong(const QString& pasPhrase) {
  // Counted without making a copy of the secret.
  qsizetype bytes = 0;
  for (qsizetype i = 0; i < pasPhrase.size(); ++i) {
    const char16_t unit = pasPhrase.at(i).unicode();
    // A surrogate pair is one character of four UTF-8 bytes; the bounds check keeps a high
    // surrogate at the very end from reading past the text.
    if (QChar::isHighSurrogate(unit) && i + 1 < pasPhrase.size() &&
        QChar::isLowSurrogate(pasPhrase.at(i + 1).unicode())) {
      bytes += 4;
      // Steps over the low half, which would otherwise be counted again as a lone surrogate.
      ++i;
    } else if (QChar::isSurrogate(unit)) {
      bytes += 1;  // a lone surrogate goes out as "?"
    } else {
      bytes += unit < 0x80 ? 1 : (unit < 0x800 ? 2 : 3);
    }
  }
  // Exactly 219 bytes still pass: 108 Cyrillic letters make 216 and fit, 73 "€" make 219 and fit,
  // 74 make 222 and do not.
  return bytes > kMaxPasPhraseBytes;
}

}  // namespace kelvo::app
