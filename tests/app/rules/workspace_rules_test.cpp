// The workspace's rules without widgets: how edits, pastes and taps choose
// the direction, the main button's pass phrase rules, clearing, and the
// words and colours the screen draws.
#include <QTest>

#include "palette.h"
#include "workspace_state.h"

// Runs a WorkspaceState and a few free functions directly and compares their answers, and the
// state's public fields, with expected values. The table tests come in pairs: a slot ending in
// _data fills named rows, then its partner runs once per row, sets up a new state from the input
// columns, makes one call and checks the rest. The remaining tests take one state through a
// sequence, where each step builds on what the last one left. The enums are declared as metatypes,
// at global scope, so that they can be table columns.
Q_DECLARE_METATYPE(kelvo::app::EncOperation)
Q_DECLARE_METATYPE(kelvo::app::WorkMode)
Q_DECLARE_METATYPE(kelvo::app::PressOutcome)
Q_DECLARE_METATYPE(kelvo::app::PasPhrasePlace)
Q_DECLARE_METATYPE(kelvo::app::WorkspaceField)

namespace kelvo::app::test {

using Op = EncOperation;

// Qt Test calls the private slots by name through the meta-object, so a _data slot has to keep the
// exact name of its partner. The class has no fields: every test builds its own state and none
// depends on another having run.
class WorkspaceRulesTest : public QObject {
  Q_OBJECT
 private slots:
  void upperChange_data();
  void upperChange();
  void lowerChange_data();
  void lowerChange();
  void tap_data();
  void tap();
  void press_data();
  void press();
  void repetitionAcrossPresses();
  void clearKeepsGroupFastModeAndFile();
  void fileSelection();
  void drawing_data();
  void drawing();
  void styleWordsAndColours();
  void zeroCharacter();
  void pasPhraseBytes_data();
  void pasPhraseBytes();
  void secretCopies();
};

// lastText is what the state remembers of the upper field and text is what the field holds now;
// whether they differ decides if the lower field must be emptied. emptyLower, after and
// fileModeAfter are the expected results.
void WorkspaceRulesTest::upperChange_data() {
  QTest::addColumn<bool>("fileMode");
  QTest::addColumn<Op>("before");
  QTest::addColumn<QString>("lastText");
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("focused");
  QTest::addColumn<bool>("emptyLower");
  QTest::addColumn<Op>("after");
  QTest::addColumn<bool>("fileModeAfter");

  QTest::newRow("first character") << false << Op::OpUnknown << ""
                                   << "a" << true << true << Op::OpEncrypt << false;
  QTest::newRow("another character") << false << Op::OpDecrypt << "a"
                                     << "ab" << true << true << Op::OpEncrypt << false;
  // "abc" over "abc" is no edit, so the lower field keeps its text. The direction still turns to
  // encrypting, because the focused field holds text.
  QTest::newRow("the same text again") << false << Op::OpDecrypt << "abc"
                                       << "abc" << true << false << Op::OpEncrypt << false;
  // With both directions open again, the lower field is left alone: emptying the upper field must
  // not wipe the ciphertext.
  QTest::newRow("emptied") << false << Op::OpEncrypt << "a"
                           << "" << true << false << Op::OpUnknown << false;
  // Text that arrives without focus was put there by the program. The direction has to survive it,
  // or showing a decrypted result would turn the screen round to encrypting.
  QTest::newRow("result put in, not focused") << false << Op::OpDecrypt << ""
                                              << "abc" << false << false << Op::OpDecrypt << false;
  QTest::newRow("emptied, not focused") << false << Op::OpDecrypt << "abc"
                                        << "" << false << false << Op::OpDecrypt << false;
  QTest::newRow("typing leaves file mode") << true << Op::OpDecrypt << "report.txt"
                                           << "report.tx" << true << true << Op::OpEncrypt << false;
  // Here leaving file mode outweighs the empty text: the same edit outside file mode gives
  // OpUnknown and keeps the lower field, as in the row "emptied".
  QTest::newRow("emptied in file mode still encrypts")
      << true << Op::OpDecrypt << "x"
      << "" << true << true << Op::OpEncrypt << false;
  // Showing the chosen file's name is a change without focus, so it must not count as typing and
  // end file mode.
  QTest::newRow("file shown, not focused")
      << true << Op::OpEncrypt << ""
      << "report.txt" << false << false << Op::OpEncrypt << true;
}

// Checks both halves of the answer: the effect, which tells the caller what to do to the fields,
// and the state, which has already moved on when the call returns.
void WorkspaceRulesTest::upperChange() {
  QFETCH(bool, fileMode);
  QFETCH(Op, before);
  QFETCH(QString, lastText);
  QFETCH(QString, text);
  QFETCH(bool, focused);
  QFETCH(bool, emptyLower);
  QFETCH(Op, after);
  QFETCH(bool, fileModeAfter);
  WorkspaceState state(WorkMode::ModeDS);
  state.fileMode = fileMode;
  state.style = fileMode ? OperationStyle::styleFile : OperationStyle::styleMes;
  state.operation = before;
  state.lastUpperText = lastText;
  // A marker for the other field's record. It must survive even where the effect asks for the
  // lower field to be emptied, since the call only reports that and does not record it.
  state.lastLowerText = QStringLiteral("unchanged");

  const FieldEffect effect = state.upperChanged(text, focused);

  QCOMPARE(effect.emptyLower, emptyLower);
  QVERIFY(!effect.emptyUpper);
  QVERIFY(!effect.lowerText.has_value());
  QCOMPARE(state.operation, after);
  QCOMPARE(state.fileMode, fileModeAfter);
  // Style and file mode have to change together, because the captions draw on both.
  QCOMPARE(state.style, fileModeAfter ? OperationStyle::styleFile : OperationStyle::styleMes);
  QCOMPARE(state.lastUpperText, text);
  QCOMPARE(state.lastLowerText, QStringLiteral("unchanged"));
}

// Adds the clipboard to the columns of the upper table, since a paste is recognised by comparing
// the change with it. clipboardHoldsText separates a clipboard without text from one holding an
// empty string.
void WorkspaceRulesTest::lowerChange_data() {
  QTest::addColumn<bool>("fileMode");
  QTest::addColumn<Op>("before");
  QTest::addColumn<QString>("lastText");
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("focused");
  QTest::addColumn<bool>("clipboardHoldsText");
  QTest::addColumn<QString>("clipboard");
  QTest::addColumn<bool>("emptyUpper");
  QTest::addColumn<QString>("replacedBy");  // empty: not replaced
  QTest::addColumn<Op>("after");
  QTest::addColumn<bool>("fileModeAfter");

  // The field grew by one character, which is typing even though the clipboard holds text. The
  // upper field is emptied and nothing is replaced.
  QTest::newRow("one character typed")
      << false << Op::OpUnknown << ""
      << "A" << true << true << "CLIP" << true << "" << Op::OpDecrypt << false;
  // The field already holds exactly the clipboard's text, so there is no old text to drop and no
  // replacement is expected.
  QTest::newRow("pasted into an empty field")
      << false << Op::OpEncrypt << ""
      << "CLIP" << true << true << "CLIP" << true << "" << Op::OpDecrypt << false;
  // A paste replaces what was there instead of joining it: "OLD" grows by four to "OLDCLIP", and
  // the field is to end up as "CLIP". Two ciphertexts run together would be of no use for
  // decrypting.
  QTest::newRow("pasted into a field holding text")
      << false << Op::OpEncrypt << "OLD"
      << "OLDCLIP" << true << true << "CLIP" << true << "CLIP" << Op::OpDecrypt << false;
  // Growth by two is the smallest in this table that counts as a paste; growth by one is typing.
  QTest::newRow("pasted, two characters")
      << false << Op::OpEncrypt << "OLD"
      << "OLDAB" << true << true << "AB" << true << "AB" << Op::OpDecrypt << false;
  // The growth looks like a paste, but there is no clipboard text to put in its place. The edit
  // stands as typed and still turns the direction to decrypting.
  QTest::newRow("grown by two, clipboard without text")
      << false << Op::OpEncrypt << "OLD"
      << "OLDXY" << true << false << "" << true << "" << Op::OpDecrypt << false;
  // The length goes from six to four. Only growth can be a paste, so a change of two characters in
  // the other direction must leave the field as it is.
  QTest::newRow("two characters removed is no paste")
      << false << Op::OpEncrypt << "ABCDEF"
      << "ABEF" << true << true << "CLIP" << true << "" << Op::OpDecrypt << false;
  QTest::newRow("emptied") << false << Op::OpDecrypt << "AB"
                           << "" << true << true << "CLIP" << false << "" << Op::OpUnknown << false;
  QTest::newRow("the same text again")
      << false << Op::OpEncrypt << "AB"
      << "AB" << true << true << "CLIP" << false << "" << Op::OpDecrypt << false;
  QTest::newRow("result put in, not focused")
      << false << Op::OpEncrypt << ""
      << "CIPHER" << false << true << "CLIP" << false << "" << Op::OpEncrypt << false;
  // The file's name goes the same way as old ciphertext: "a.crypt" grows by three to "a.cryptHEX",
  // only "HEX" stays, and file mode ends.
  QTest::newRow("paste in file mode")
      << true << Op::OpEncrypt << "a.crypt"
      << "a.cryptHEX" << true << true << "HEX" << true << "HEX" << Op::OpDecrypt << false;
  QTest::newRow("typing in file mode")
      << true << Op::OpEncrypt << "a.crypt"
      << "a.crypt1" << true << true << "HEX" << true << "" << Op::OpDecrypt << false;
  // As with the upper field, leaving file mode by an edit sets the direction even when the field
  // ends up empty. Outside file mode the same edit gives OpUnknown.
  QTest::newRow("emptied in file mode still decrypts")
      << true << Op::OpEncrypt << "a"
      << "" << true << true << "HEX" << true << "" << Op::OpDecrypt << false;
  QTest::newRow("file shown, not focused")
      << true << Op::OpDecrypt << ""
      << "a.crypt" << false << true << "HEX" << false << "" << Op::OpDecrypt << true;
}

// Mirrors the upper test and adds a second call for the rows with a replacement, because carrying
// one out changes the field again.
void WorkspaceRulesTest::lowerChange() {
  QFETCH(bool, fileMode);
  QFETCH(Op, before);
  QFETCH(QString, lastText);
  QFETCH(QString, text);
  QFETCH(bool, focused);
  QFETCH(bool, clipboardHoldsText);
  QFETCH(QString, clipboard);
  QFETCH(bool, emptyUpper);
  QFETCH(QString, replacedBy);
  QFETCH(Op, after);
  QFETCH(bool, fileModeAfter);
  WorkspaceState state(WorkMode::ModeTT);
  state.fileMode = fileMode;
  state.style = fileMode ? OperationStyle::styleFile : OperationStyle::styleMes;
  state.operation = before;
  state.lastLowerText = lastText;
  state.lastUpperText = QStringLiteral("unchanged");
  // The state reads no clipboard itself; the caller passes its text in, and nullopt means that it
  // holds none.
  const std::optional<QString> held =
      clipboardHoldsText ? std::optional<QString>(clipboard) : std::nullopt;

  const FieldEffect effect = state.lowerChanged(text, focused, held);

  QCOMPARE(effect.emptyUpper, emptyUpper);
  QVERIFY(!effect.emptyLower);
  // A missing replacement reads as an empty string here, which is how the table writes "not
  // replaced".
  QCOMPARE(effect.lowerText.value_or(QString()), replacedBy);
  QCOMPARE(state.operation, after);
  QCOMPARE(state.fileMode, fileModeAfter);
  QCOMPARE(state.style, fileModeAfter ? OperationStyle::styleFile : OperationStyle::styleMes);
  // What the field holds once the effect is carried out.
  QCOMPARE(state.lastLowerText, replacedBy.isEmpty() ? text : replacedBy);
  QCOMPARE(state.lastUpperText, QStringLiteral("unchanged"));

  // The replacement arrives as one more change; it changes nothing more.
  if (effect.lowerText) {
    // After "OLDCLIP" the state has already recorded "CLIP", so the change caused by setting the
    // field to "CLIP" finds nothing new. Were the record still "OLDCLIP" or "OLD", the replacement
    // would be taken for another edit and the upper field emptied again.
    const FieldEffect again = state.lowerChanged(*effect.lowerText, focused, held);
    QCOMPARE(again, FieldEffect{});
    QCOMPARE(state.operation, Op::OpDecrypt);
  }
}

// Tapping a field that holds text picks that field's direction; tapping an empty one leaves no
// direction pending. Each starting direction differs from the expected one except in the last row,
// where staying the same is the point.
void WorkspaceRulesTest::tap_data() {
  QTest::addColumn<bool>("fileMode");
  QTest::addColumn<Op>("before");
  QTest::addColumn<WorkspaceField>("field");
  QTest::addColumn<QString>("text");
  QTest::addColumn<Op>("after");

  QTest::newRow("upper with text")
      << false << Op::OpDecrypt << WorkspaceField::Upper << "abc" << Op::OpEncrypt;
  QTest::newRow("lower with text")
      << false << Op::OpEncrypt << WorkspaceField::Lower << "ABC" << Op::OpDecrypt;
  QTest::newRow("empty upper") << false << Op::OpDecrypt << WorkspaceField::Upper << ""
                               << Op::OpUnknown;
  QTest::newRow("empty lower") << false << Op::OpEncrypt << WorkspaceField::Lower << ""
                               << Op::OpUnknown;
  // Outside file mode this tap would give OpDecrypt, as in "lower with text". A chosen file fixes
  // the direction, so OpEncrypt has to stay.
  QTest::newRow("file mode ignores taps")
      << true << Op::OpEncrypt << WorkspaceField::Lower << "a.crypt" << Op::OpEncrypt;
}

void WorkspaceRulesTest::tap() {
  QFETCH(bool, fileMode);
  QFETCH(Op, before);
  QFETCH(WorkspaceField, field);
  QFETCH(QString, text);
  QFETCH(Op, after);
  WorkspaceState state(WorkMode::ModeDS);
  state.fileMode = fileMode;
  state.operation = before;

  state.fieldTapped(field, text);

  QCOMPARE(state.operation, after);
  QCOMPARE(state.fileMode, fileMode);
}

// The columns from repeatPhase to firstPasPhr set the state, field is what the pass phrase field
// holds at the press, and askNull, askRepeat and group complete the input. The rest is the
// expected plan, with firstAfter for the phrase the state remembers afterwards.
void WorkspaceRulesTest::press_data() {
  QTest::addColumn<WorkMode>("mode");
  QTest::addColumn<Op>("operation");
  QTest::addColumn<bool>("repeatPhase");
  QTest::addColumn<QString>("firstPasPhr");
  QTest::addColumn<QString>("field");
  QTest::addColumn<bool>("askNull");
  QTest::addColumn<bool>("askRepeat");
  QTest::addColumn<QString>("group");
  QTest::addColumn<PressOutcome>("outcome");
  QTest::addColumn<bool>("warn");
  QTest::addColumn<int>("modeNumber");
  QTest::addColumn<QString>("pasPhr");
  QTest::addColumn<QString>("groupName");
  QTest::addColumn<QString>("firstAfter");

  using WM = WorkMode;
  using PO = PressOutcome;
  // The plan's columns are only placeholders here, because the test stops after the outcome and
  // the remembered phrase.
  QTest::newRow("nothing pending")
      << WM::ModeDS << Op::OpUnknown << false << ""
      << "kvPHRASE-secret" << true << true << "" << PO::Nothing << false << 0 << ""
      << ""
      << "";
  // The typed phrase goes into firstPasPhr for the later comparison, while the plan's own pasPhr
  // stays empty because nothing runs yet.
  QTest::newRow("first press asks for the repetition")
      << WM::ModeDS << Op::OpEncrypt << false << ""
      << "kvPHRASE-secret" << true << true << "" << PO::StartRepetition << false << 1 << ""
      << ""
      << "kvPHRASE-secret";
  QTest::newRow("repetition matches")
      << WM::ModeDS << Op::OpEncrypt << true << "kvPHRASE-secret"
      << "kvPHRASE-secret" << true << true << "" << PO::Run << false << 1 << "kvPHRASE-secret"
      << ""
      << "kvPHRASE-secret";
  // One extra character is enough for a mismatch. The first phrase stays remembered; forgetting it
  // is left to dropRepetition.
  QTest::newRow("repetition differs")
      << WM::ModeDS << Op::OpEncrypt << true << "kvPHRASE-secret"
      << "kvPHRASE-secrets" << true << true << "" << PO::Mismatch << false << 1 << ""
      << ""
      << "kvPHRASE-secret";
  QTest::newRow("repetition switched off")
      << WM::ModeDS << Op::OpEncrypt << false << ""
      << "kvPHRASE-secret" << true << false << "" << PO::Run << false << 1 << "kvPHRASE-secret"
      << ""
      << "kvPHRASE-secret";
  // With the setting off nothing is compared, but the phase is still on, so the run uses the
  // remembered "kvPHRASE-secret" and not the "kvPHRASE-other" now in the field.
  QTest::newRow("repeating after the setting went off")
      << WM::ModeDS << Op::OpEncrypt << true << "kvPHRASE-secret"
      << "kvPHRASE-other" << true << false << "" << PO::Run << false << 1 << "kvPHRASE-secret"
      << ""
      << "kvPHRASE-secret";
  // An empty phrase needs no repetition even with the setting on: the outcome is Run, with a
  // warning flag beside it. The old remembered phrase is overwritten with the empty one.
  QTest::newRow("empty pass phrase warns, then runs")
      << WM::ModeDS << Op::OpEncrypt << false << "kvPHRASE-old"
      << "" << true << true << "" << PO::Run << true << 1 << ""
      << ""
      << "";
  QTest::newRow("empty pass phrase, warning off")
      << WM::ModeTT << Op::OpEncrypt << false << ""
      << "" << false << true << "" << PO::Run << false << 2 << ""
      << ""
      << "";
  QTest::newRow("point-to-point is mode 2")
      << WM::ModeTT << Op::OpEncrypt << true << "kvPHRASE-pp"
      << "kvPHRASE-pp" << true << true << "" << PO::Run << false << 2 << "kvPHRASE-pp"
      << ""
      << "kvPHRASE-pp";
  // Decrypting takes no part in the repetition: the differing remembered phrase neither blocks the
  // run nor is used or overwritten.
  QTest::newRow("decrypting uses the field as typed now")
      << WM::ModeTT << Op::OpDecrypt << true << "kvPHRASE-old"
      << "kvPHRASE-new" << true << true << "" << PO::Run << false << 2 << "kvPHRASE-new"
      << ""
      << "kvPHRASE-old";
  QTest::newRow("decrypting with an empty field never warns")
      << WM::ModeDS << Op::OpDecrypt << false << ""
      << "" << true << true << "" << PO::Run << false << 1 << ""
      << ""
      << "";
  // A missing group stops the press before any pass phrase rule applies, so the empty field brings
  // no warning although askNull is on.
  QTest::newRow("group tab without a group")
      << WM::ModeGR << Op::OpEncrypt << false << ""
      << "" << true << true << "" << PO::NoGroup << false << 3 << ""
      << ""
      << "";
  // Text left in the pass phrase field must not reach a group run: the plan's pasPhr is empty,
  // though the state does remember the typed text.
  QTest::newRow("group tab: the group, no pass phrase, no repetition")
      << WM::ModeGR << Op::OpEncrypt << false << ""
      << "kvPHRASE-typed" << true << true << "Команда" << PO::Run << false << 3 << ""
      << "Команда"
      << "kvPHRASE-typed";
  QTest::newRow("group tab decrypting")
      << WM::ModeGR << Op::OpDecrypt << false << ""
      << "" << true << true << "Команда" << PO::Run << false << 3 << ""
      << "Команда"
      << "";
  QTest::newRow("group tab decrypting without a group")
      << WM::ModeGR << Op::OpDecrypt << false << ""
      << "" << true << true << "" << PO::NoGroup << false << 3 << ""
      << ""
      << "";
}

// Makes a single planPress call per row and checks the plan together with what the call left in
// the state.
void WorkspaceRulesTest::press() {
  QFETCH(WorkMode, mode);
  QFETCH(Op, operation);
  QFETCH(bool, repeatPhase);
  QFETCH(QString, firstPasPhr);
  QFETCH(QString, field);
  QFETCH(bool, askNull);
  QFETCH(bool, askRepeat);
  QFETCH(QString, group);
  QFETCH(PressOutcome, outcome);
  QFETCH(bool, warn);
  QFETCH(int, modeNumber);
  QFETCH(QString, pasPhr);
  QFETCH(QString, groupName);
  QFETCH(QString, firstAfter);
  WorkspaceState state(mode);
  state.operation = operation;
  state.repeatPhase = repeatPhase;
  state.firstPasPhr = firstPasPhr;
  state.selectedGroup = group;
  ApplSettings settings;
  settings.askNullPasPhr = askNull;
  settings.askRepeatPasPhr = askRepeat;

  const PressPlan plan = state.planPress(field, settings);

  QCOMPARE(plan.outcome, outcome);
  // When nothing is pending, the press must not even remember the typed phrase. The plan's other
  // fields are not compared in this case.
  if (outcome == PressOutcome::Nothing) {
    QCOMPARE(state.firstPasPhr, firstPasPhr);
    return;
  }
  QCOMPARE(plan.encrypting, operation == Op::OpEncrypt);
  QCOMPARE(plan.warnEmptyPasPhr, warn);
  QCOMPARE(plan.modeNumber, modeNumber);
  QCOMPARE(plan.pasPhr, pasPhr);
  QCOMPARE(plan.groupName, groupName);
  QCOMPARE(state.firstPasPhr, firstAfter);
  // Planning alone never changes the phase; the widget does on the outcome.
  QCOMPARE(state.repeatPhase, repeatPhase);
}

void WorkspaceRulesTest::repetitionAcrossPresses() {
  // Two presses encrypt; the next encryption with the field unchanged runs
  // at once; a changed field is a mismatch, after which it starts over.
  WorkspaceState state(WorkMode::ModeDS);
  state.operation = Op::OpEncrypt;
  // The default settings must ask for the repetition, or the first press below would plan Run at
  // once.
  const ApplSettings settings;

  QCOMPARE(state.planPress(QStringLiteral("kvPHRASE-secret"), settings).outcome,
           PressOutcome::StartRepetition);
  // planPress only reports that a repetition is due, so the caller has to enter the phase. The
  // changed label shows that it did.
  state.startRepetition();
  QCOMPARE(state.pasPhraseLabel(), QStringLiteral("Повторите парольную фразу"));
  QCOMPARE(state.planPress(QStringLiteral("kvPHRASE-secret"), settings).outcome, PressOutcome::Run);
  // A run does not end the phase, so the remembered phrase still matches and no new repetition is
  // asked for.
  QCOMPARE(state.planPress(QStringLiteral("kvPHRASE-secret"), settings).outcome, PressOutcome::Run);
  QCOMPARE(state.planPress(QStringLiteral("kvPHRASE-changed"), settings).outcome,
           PressOutcome::Mismatch);
  // Forgets both the phase and the phrase. If either stayed, the changed phrase would be held
  // against the old one again instead of being taken as a first entry.
  state.dropRepetition();
  QVERIFY(!state.repeatPhase);
  QVERIFY(state.firstPasPhr.isEmpty());
  QCOMPARE(state.pasPhraseLabel(), QStringLiteral("Парольная фраза"));
  QCOMPARE(state.planPress(QStringLiteral("kvPHRASE-changed"), settings).outcome,
           PressOutcome::StartRepetition);
  QCOMPARE(state.firstPasPhr, QStringLiteral("kvPHRASE-changed"));
}

// Sets every field away from its cleared value first, so that what clear() resets and what it
// keeps can both be seen.
void WorkspaceRulesTest::clearKeepsGroupFastModeAndFile() {
  WorkspaceState state(WorkMode::ModeGR);
  state.operation = Op::OpDecrypt;
  state.fileMode = true;
  state.style = OperationStyle::styleFile;
  state.repeatPhase = true;
  state.firstPasPhr = QStringLiteral("kvPHRASE-secret");
  state.selectedGroup = QStringLiteral("Команда");
  state.fastMode = true;
  state.srcFilePath = QStringLiteral("/home/u/report.txt");
  state.encSideFile = QStringLiteral("/home/u/report.txt");
  state.decSideFile = QStringLiteral("/home/u/Documents/report.txt.crypt");

  state.clear();

  QCOMPARE(state.operation, Op::OpUnknown);
  QVERIFY(!state.fileMode);
  QCOMPARE(state.style, OperationStyle::styleMes);
  QVERIFY(!state.repeatPhase);
  QVERIFY(state.firstPasPhr.isEmpty());
  QVERIFY(state.encSideFile.isEmpty());
  QVERIFY(state.decSideFile.isEmpty());
  QCOMPARE(state.selectedGroup, QStringLiteral("Команда"));
  QVERIFY(state.fastMode);
  // The source path outlives clear(), while the two side files made from it do not.
  QCOMPARE(state.srcFilePath, QStringLiteral("/home/u/report.txt"));
  QCOMPARE(state.buttonColor(), palette::kGrey);
}

void WorkspaceRulesTest::fileSelection() {
  WorkspaceState state(WorkMode::ModeDS);
  // Left over from an earlier choice: selecting a file to encrypt has to empty the other side, or
  // the old name would stay beside the new file.
  state.decSideFile = QStringLiteral("/home/u/old.crypt");
  state.srcFilePath = QStringLiteral("/home/u/report.txt");

  // selectFile takes the file from srcFilePath, so the path has to be set before the call.
  // Encrypting puts it on the encSideFile side, decrypting on the decSideFile side.
  state.selectFile(Op::OpEncrypt);
  QVERIFY(state.fileMode);
  QCOMPARE(state.style, OperationStyle::styleFile);
  QCOMPARE(state.encSideFile, state.srcFilePath);
  QVERIFY(state.decSideFile.isEmpty());
  QVERIFY(state.showsFastMode());
  QCOMPARE(state.previewFile(), state.srcFilePath);
  QCOMPARE(state.mainButtonText(), QStringLiteral("Зашифровать\r\nфайл"));

  // Decrypting: the preview is the decrypted output, none before the run.
  state.srcFilePath = QStringLiteral("/home/u/report.txt.crypt");
  state.selectFile(Op::OpDecrypt);
  QCOMPARE(state.decSideFile, state.srcFilePath);
  QVERIFY(state.encSideFile.isEmpty());
  QVERIFY(!state.showsFastMode());
  QVERIFY(state.previewFile().isEmpty());
  // Plays the part of a finished run, which fills in the plain side; the preview then has a file
  // to show.
  state.encSideFile = QStringLiteral("/home/u/report(1).txt");
  QCOMPARE(state.previewFile(), state.encSideFile);

  // Typing leaves file mode.
  state.upperChanged(QStringLiteral("a"), true);
  QVERIFY(!state.fileMode);
  QVERIFY(!state.showsFastMode());
  QCOMPARE(state.style, OperationStyle::styleMes);
}

// The pass phrase sits above the actions when encrypting, below them when decrypting, and is
// hidden on the group tab or with no direction pending.
void WorkspaceRulesTest::drawing_data() {
  QTest::addColumn<WorkMode>("mode");
  QTest::addColumn<Op>("operation");
  QTest::addColumn<bool>("fileMode");
  QTest::addColumn<PasPhrasePlace>("place");
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("upperLabel");
  QTest::addColumn<QString>("upperHint");
  QTest::addColumn<QString>("lowerLabel");
  QTest::addColumn<QString>("lowerHint");

  const QString plainLabel = QStringLiteral("Исходный текст (незашифрованный)");
  const QString fileLabel = QStringLiteral("Исходный файл (незашифрованный)");
  // With no direction pending the button still carries a word, and it is the decrypting one.
  QTest::newRow("text, nothing pending")
      << WorkMode::ModeDS << Op::OpUnknown << false << PasPhrasePlace::Hidden << "Расшифровать"
      << plainLabel << "Введите текст"
      << "Зашифрованный текст"
      << "Вставьте зашифрованный текст";
  QTest::newRow("text, encrypting")
      << WorkMode::ModeDS << Op::OpEncrypt << false << PasPhrasePlace::AboveActions << "Зашифровать"
      << plainLabel << "Введите текст"
      << "Зашифрованный текст"
      << "Вставьте зашифрованный текст";
  QTest::newRow("text, decrypting")
      << WorkMode::ModeTT << Op::OpDecrypt << false << PasPhrasePlace::BelowActions
      << "Расшифровать" << plainLabel << "Введите текст"
      << "Зашифрованный текст"
      << "Вставьте зашифрованный текст";
  QTest::newRow("group tab never shows the pass phrase")
      << WorkMode::ModeGR << Op::OpEncrypt << false << PasPhrasePlace::Hidden << "Зашифровать"
      << plainLabel << "Введите текст"
      << "Зашифрованный текст"
      << "Вставьте зашифрованный текст";
  QTest::newRow("group tab decrypting")
      << WorkMode::ModeGR << Op::OpDecrypt << false << PasPhrasePlace::Hidden << "Расшифровать"
      << plainLabel << "Введите текст"
      << "Зашифрованный текст"
      << "Вставьте зашифрованный текст";
  // In file mode both hints announce where a file will appear instead of asking for input, and the
  // button gains a second line after "\r\n".
  QTest::newRow("file, encrypting")
      << WorkMode::ModeDS << Op::OpEncrypt << true << PasPhrasePlace::AboveActions
      << "Зашифровать\r\nфайл" << fileLabel << "Здесь будет расшифрованный файл"
      << "Зашифрованный файл"
      << "Здесь будет зашифрованный файл";
  QTest::newRow("file, decrypting")
      << WorkMode::ModeTT << Op::OpDecrypt << true << PasPhrasePlace::BelowActions
      << "Расшифровать\r\nфайл" << fileLabel << "Здесь будет расшифрованный файл"
      << "Зашифрованный файл"
      << "Здесь будет зашифрованный файл";
}

void WorkspaceRulesTest::drawing() {
  QFETCH(WorkMode, mode);
  QFETCH(Op, operation);
  QFETCH(bool, fileMode);
  QFETCH(PasPhrasePlace, place);
  QFETCH(QString, button);
  QFETCH(QString, upperLabel);
  QFETCH(QString, upperHint);
  QFETCH(QString, lowerLabel);
  QFETCH(QString, lowerHint);
  WorkspaceState state(mode);
  state.operation = operation;
  state.fileMode = fileMode;
  state.style = fileMode ? OperationStyle::styleFile : OperationStyle::styleMes;

  QCOMPARE(state.pasPhrasePlace(), place);
  QCOMPARE(state.mainButtonText(), button);
  QCOMPARE(state.upperLabel(), upperLabel);
  QCOMPARE(state.upperHint(), upperHint);
  QCOMPARE(state.lowerLabel(), lowerLabel);
  QCOMPARE(state.lowerHint(), lowerHint);
  QCOMPARE(state.pasPhraseLabel(), QStringLiteral("Парольная фраза"));
  QCOMPARE(state.pasPhraseHint(), QStringLiteral("Парольная фраза (может быть пустой)"));
  // Only the phase changes, and both the label and the hint switch to asking for the repetition,
  // whatever the mode or direction of the row.
  state.repeatPhase = true;
  QCOMPARE(state.pasPhraseLabel(), QStringLiteral("Повторите парольную фразу"));
  QCOMPARE(state.pasPhraseHint(), QStringLiteral("Повторите парольную фразу"));
}

void WorkspaceRulesTest::styleWordsAndColours() {
  // Each style's word in the captions: the main button's second line and
  // the noun of the labels and hints, whatever the file mode says.
  WorkspaceState state(WorkMode::ModeDS);
  // File mode stays off throughout, even under styleFile below, a pairing that keeps the two
  // sources apart: the noun follows the style, while the form of the hint follows the file mode.
  // Hence "Введите файл" here and "Здесь будет расшифрованный файл" in the drawing table.
  state.fileMode = false;
  state.operation = Op::OpDecrypt;
  state.style = OperationStyle::styleMes;
  QCOMPARE(state.mainButtonText(), QStringLiteral("Расшифровать"));
  QCOMPARE(state.upperLabel(), QStringLiteral("Исходный текст (незашифрованный)"));
  QCOMPARE(state.upperHint(), QStringLiteral("Введите текст"));
  QCOMPARE(state.lowerLabel(), QStringLiteral("Зашифрованный текст"));
  QCOMPARE(state.lowerHint(), QStringLiteral("Вставьте зашифрованный текст"));
  state.style = OperationStyle::styleFile;
  QCOMPARE(state.mainButtonText(), QStringLiteral("Расшифровать\r\nфайл"));
  QCOMPARE(state.upperLabel(), QStringLiteral("Исходный файл (незашифрованный)"));
  QCOMPARE(state.upperHint(), QStringLiteral("Введите файл"));
  QCOMPARE(state.lowerLabel(), QStringLiteral("Зашифрованный файл"));
  QCOMPARE(state.lowerHint(), QStringLiteral("Вставьте зашифрованный файл"));

  QCOMPARE(operationColor(Op::OpEncrypt), QColor(0x46, 0x9F, 0xB0));
  QCOMPARE(operationColor(Op::OpDecrypt), QColor(0xFF, 0x57, 0x22));
  QCOMPARE(operationColor(Op::OpUnknown), palette::kGrey);
  // Grey has to differ from both direction colours, or an idle button would look like a pending
  // operation.
  QVERIFY(palette::kGrey != QColor(0x46, 0x9F, 0xB0) && palette::kGrey != QColor(0xFF, 0x57, 0x22));
}

void WorkspaceRulesTest::zeroCharacter() {
  QVERIFY(!holdsZeroCharacter(QString()));
  QVERIFY(!holdsZeroCharacter(QStringLiteral("Привет\r\n")));
  // A string of one zero character has length one and is not empty, unlike the null string above.
  // The next two checks place the character in the middle and at the end, so its position must not
  // matter.
  QVERIFY(holdsZeroCharacter(QString(QChar(u'\0'))));
  QVERIFY(holdsZeroCharacter(QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("cd")));
  QVERIFY(holdsZeroCharacter(QStringLiteral("end") + QChar(u'\0')));
}

// The token takes pass phrases of up to 219 bytes of UTF-8, as they are
// sent; the field's limit counts characters.
void WorkspaceRulesTest::pasPhraseBytes_data() {
  QTest::addColumn<QString>("pasPhrase");
  QTest::addColumn<bool>("tooLong");
  // The samples take two, three and four bytes each in UTF-8, so the same limit is reached at very
  // different character counts.
  const QString cyrillic = QStringLiteral("ж");
  const QString euro = QStringLiteral("€");
  const QString clef = QString::fromUcs4(U"\U0001D11E");  // four bytes, two units
  QTest::newRow("empty") << QString() << false;
  QTest::newRow("219 ASCII") << QString(219, u'x') << false;
  QTest::newRow("220 ASCII") << QString(220, u'x') << true;
  // Two-byte characters cannot add up to 219, so the limit lies between 109 × 2 = 218 and 110 × 2
  // = 220.
  QTest::newRow("109 Cyrillic: 218 bytes") << cyrillic.repeated(109) << false;
  QTest::newRow("110 Cyrillic: 220 bytes") << cyrillic.repeated(110) << true;
  QTest::newRow("73 three-byte: 219 bytes") << euro.repeated(73) << false;
  QTest::newRow("74 three-byte: 222 bytes") << euro.repeated(74) << true;
  // 4 + 215 = 219 bytes just fits, though the string holds 217 UTF-16 units. Counting units, or
  // three bytes for each half of the pair, would give another answer.
  QTest::newRow("a pair and 215 ASCII: 219 bytes") << clef + QString(215, u'x') << false;
  QTest::newRow("a pair and 216 ASCII: 220 bytes") << clef + QString(216, u'x') << true;
  // A lone surrogate is sent as "?".
  QTest::newRow("lone surrogate and 218 ASCII: 219 bytes")
      << QString(QChar(char16_t{0xD834})) + QString(218, u'x') << false;
  // The other half of the clef's pair, so that a high and a low surrogate are each tried alone: 1
  // + 219 = 220 bytes is over the limit.
  QTest::newRow("lone surrogate and 219 ASCII: 220 bytes")
      << QString(QChar(char16_t{0xDD1E})) + QString(219, u'x') << true;
  // The field's 108 characters can hold more.
  QTest::newRow("108 three-byte characters") << euro.repeated(108) << true;
}

void WorkspaceRulesTest::pasPhraseBytes() {
  QFETCH(QString, pasPhrase);
  QFETCH(bool, tooLong);
  QCOMPARE(pasPhraseTooLong(pasPhrase), tooLong);
  // As the client sends it.
  QCOMPARE(pasPhrase.toUtf8().size() > 219, tooLong);
}

// "Копировать всё": the plaintext goes as a secret, the ciphertext and a
// file's name as plain text.
void WorkspaceRulesTest::secretCopies() {
  WorkspaceState state(WorkMode::ModeDS);
  // In text mode the direction plays no part: the upper field is the plaintext whether it was
  // typed or is a result.
  for (const Op operation : {Op::OpUnknown, Op::OpEncrypt, Op::OpDecrypt}) {
    state.operation = operation;
    QVERIFY(state.copiesAsSecret(WorkspaceField::Upper));
    QVERIFY(!state.copiesAsSecret(WorkspaceField::Lower));
  }
  state.srcFilePath = QStringLiteral("/home/u/report.txt");
  for (const Op operation : {Op::OpEncrypt, Op::OpDecrypt}) {
    // From here both fields show file names, so even the upper one is no longer copied as a
    // secret.
    state.selectFile(operation);
    QVERIFY(!state.copiesAsSecret(WorkspaceField::Upper));
    QVERIFY(!state.copiesAsSecret(WorkspaceField::Lower));
  }
  state.clear();
  // clear() keeps srcFilePath but leaves file mode, so the answer has to depend on the mode and
  // not on a path still being set.
  QVERIFY(state.copiesAsSecret(WorkspaceField::Upper));
}

}  // namespace kelvo::app::test

// Runs without any application object, so nothing tested here may need an event loop, a widget or
// the system clipboard.
QTEST_APPLESS_MAIN(kelvo::app::test::WorkspaceRulesTest)
#include "workspace_rules_test.moc"
