// The state of one encryption workspace, without widgets: what the main
// button would do, whether a file or a text is the subject, the pass phrase
// repetition, the chosen group and the file side's values. The rules that
// choose the direction from the user's edits and taps, and the pass phrase
// rules of the main button, are functions on it; the widget draws it and
// carries out the field changes the rules ask for.
#pragma once

#include <QColor>
#include <QString>

#include <optional>

#include "def.h"

namespace kelvo::app {

// Whether the workspace shows a text or a file.
enum class OperationStyle { styleMes, styleFile };

// The main button's colour: teal to encrypt, accent orange to decrypt, grey
// when there is nothing to do.
QColor operationColor(EncOperation operation);

// Where the pass phrase field sits: above the action row when encrypting,
// below it when decrypting; never on the group tab.
enum class PasPhrasePlace { Hidden, AboveActions, BelowActions };

// One of the two large fields.
enum class WorkspaceField { Upper, Lower };

// What the widget has to do to its fields after a change rule ran.
struct FieldEffect {
  bool emptyUpper = false;
  bool emptyLower = false;
  // The lower field's whole text is to become this (a paste replaced by the
  // clipboard's text).
  std::optional<QString> lowerText;

  bool operator==(const FieldEffect&) const = default;
};

// What a press of the main button leads to once the pass phrase rules ran.
enum class PressOutcome {
  Nothing,          // no operation pending
  StartRepetition,  // ask for the pass phrase again and stop
  Mismatch,         // the repetition differs: say so and start over
  NoGroup,          // group tab without a chosen group
  Run,              // go on to the token
};

// The arguments and the outcome of one press (text or file alike).
struct PressPlan {
  PressOutcome outcome = PressOutcome::Nothing;
  bool encrypting = false;
  // Ask "Внимание!!! Парольная фраза пустая..." first; anything but "OK"
  // stops the press.
  bool warnEmptyPasPhr = false;
  int modeNumber = 0;
  QString pasPhr;  // the operation's pass phrase; the caller wipes it
  QString groupName;
};

struct WorkspaceState {
  explicit WorkspaceState(WorkMode tabMode = WorkMode::ModeUnknown) : mode(tabMode) {}
  ~WorkspaceState();
  WorkspaceState(const WorkspaceState&) = default;
  WorkspaceState& operator=(const WorkspaceState&) = default;

  WorkMode mode;
  EncOperation operation = EncOperation::OpUnknown;
  bool fileMode = false;
  OperationStyle style = OperationStyle::styleMes;
  bool repeatPhase = false;
  QString firstPasPhr;  // a secret: wiped when dropped
  QString selectedGroup;
  bool fastMode = false;
  // The fields' texts as last seen, to tell real edits and pastes from
  // focus changes.
  QString lastUpperText;
  QString lastLowerText;
  // The file side.
  QString srcFilePath;
  QString srcFileName;
  qint64 srcFileSize = 0;
  QString dstPath;
  QString dstName;
  QString encSideFile;  // the file behind the upper field
  QString decSideFile;  // the file behind the lower field
  double progressValue = 0;
  int timeLeft = -1;  // seconds; -1 while unknown

  bool isGroupTab() const { return mode == WorkMode::ModeGR; }

  // The upper field's text changed (by the user when `focused`).
  FieldEffect upperChanged(const QString& text, bool focused);
  // The lower field's text changed (by the user when `focused`). A growth
  // of two or more characters at once is a paste; `clipboardText` is the
  // clipboard's text, nothing when it holds none.
  FieldEffect lowerChanged(const QString& text, bool focused,
                           const std::optional<QString>& clipboardText);
  // A tap on a field holding `text`.
  void fieldTapped(WorkspaceField field, const QString& text);
  // "Очистить все формы": text mode, nothing pending, no repetition, no
  // side files. The group, the fast-mode box and the chosen file stay.
  void clear();
  // Back to text mode.
  void leaveFileMode();
  // The chosen file (srcFilePath) becomes the subject, to be encrypted
  // (OpEncrypt) or decrypted (OpDecrypt): file mode, and the file becomes
  // its side's file while the other side has none.
  void selectFile(EncOperation fileOperation);
  // The file a preview shows: the decrypted output while decrypting, else
  // the chosen file.
  QString previewFile() const;
  // Whether "Копировать всё" puts a field's text on the clipboard as a
  // secret (marked for clipboard managers and cleared after a while): the
  // upper field's text, the plaintext, typed or decrypted alike. The lower
  // field's ciphertext is meant to be sent, and a file's name is no secret.
  bool copiesAsSecret(WorkspaceField field) const {
    return field == WorkspaceField::Upper && !fileMode;
  }
  // Whether the fast-mode box is shown: file mode, encrypting.
  bool showsFastMode() const { return fileMode && operation == EncOperation::OpEncrypt; }

  // The main button's pass phrase rules for the current operation, with
  // the pass phrase field's text and the settings read at the press. Takes
  // the field's text as the first pass phrase unless repeating.
  PressPlan planPress(const QString& pasPhraseField, const ApplSettings& settings);
  // The first press with a pass phrase: the next press compares.
  void startRepetition() { repeatPhase = true; }
  // The repetition differed: ask afresh.
  void dropRepetition();

  // What the screen shows.
  QColor buttonColor() const { return operationColor(operation); }
  PasPhrasePlace pasPhrasePlace() const;
  QString mainButtonText() const;
  QString upperLabel() const;
  QString upperHint() const;
  QString lowerLabel() const;
  QString lowerHint() const;
  QString pasPhraseLabel() const;
  QString pasPhraseHint() const;
};

// Whether a text holds a zero character, which the native side refuses.
bool holdsZeroCharacter(const QString& text);

// The longest pass phrase the token takes, in bytes of UTF-8 as it is sent
// (a Cyrillic letter takes two, "€" three): the field's 108 characters can
// come to more.
inline constexpr qsizetype kMaxPasPhraseBytes = 219;
// Whether a pass phrase is longer than that.
bool pasPhraseTooLong(const QString& pasPhrase);

}  // namespace kelvo::app
