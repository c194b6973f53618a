// The helpers beside the session guard that need no token: the big-endian
// byte helpers, group list entries as records, and the wiping of texts.
#include <QtTest>

#include "card_utils.h"

namespace kelvo::app::test {

class CardUtilsTest : public QObject {
  Q_OBJECT
 private slots:
  void integersToBytes() {
    const struct {
      qint64 value;
      QList<int> int16;
      QList<int> int32;
    } cases[] = {
        {0, {0, 0}, {0, 0, 0, 0}},
        {0x1234, {0x12, 0x34}, {0, 0, 0x12, 0x34}},
        {0x01020304, {0x03, 0x04}, {0x01, 0x02, 0x03, 0x04}},
        {0xFFFFFFFF, {0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {-1, {0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {0x80FF00, {0xFF, 0x00}, {0x00, 0x80, 0xFF, 0x00}},
    };
    for (const auto& c : cases) {
      const QByteArray row = QByteArray::number(c.value, 16);
      QVERIFY2(Int16ToArray(static_cast<int>(c.value)) == c.int16, row);
      QVERIFY2(Int32ToArray(c.value) == c.int32, row);
      QVERIFY2(ArrayToInt16(c.int16) == ((c.value & 0xFFFF)), row);
    }
  }

  void addAndCopyArrays() {
    QList<int> list{1, 2};
    AddArray(list, {3, 4});
    AddArray(list, {});
    QCOMPARE(list, (QList<int>{1, 2, 3, 4}));

    const struct {
      int offset;
      QList<int> expected;
    } cases[] = {
        {0, {7, 8, 9, 0, 0}},
        {2, {0, 0, 7, 8, 9}},
        {3, {0, 0, 0, 7, 8}},  // stops at the end of the destination
        {5, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
      QList<int> dst(5, 0);
      CopyArray(dst, {7, 8, 9}, c.offset);
      QVERIFY2(dst == c.expected, QByteArray::number(c.offset));
    }
  }

  void groupEntries() {
    const struct {
      QString entry;
      GroupRecord record;
    } cases[] = {
        {QStringLiteral("\x01Отдел"), {true, QStringLiteral("Отдел")}},
        {QString(QChar(0)) + QStringLiteral("Отдел"), {false, QStringLiteral("Отдел")}},
        {QStringLiteral("\x02Two"), {false, QStringLiteral("Two")}},
        {QStringLiteral("1One"), {false, QStringLiteral("One")}},  // the digit is not code 1
        {QStringLiteral("\x01"), {true, QString()}},
    };
    for (const auto& c : cases) {
      const GroupRecord record = groupRecordFromEntry(c.entry);
      QCOMPARE(record.isAdmin, c.record.isAdmin);
      QCOMPARE(record.name, c.record.name);
    }
  }

  void wipingLeavesSharedCopiesAlone() {
    // A text of its own is emptied; one that shares its characters with
    // another text (a field's, a cache's) is only let go.
    const QString typed = QStringLiteral("kvPIN-1234");
    QString own(typed.constData(), typed.size());
    wipeText(own);
    QVERIFY(own.isEmpty());

    const QString field = QStringLiteral("kvPIN-5678");
    QString shared = field;
    wipeText(shared);
    QVERIFY(shared.isEmpty());
    QVERIFY(field == QStringLiteral("kvPIN-5678"));
  }
};

}  // namespace kelvo::app::test

QTEST_MAIN(kelvo::app::test::CardUtilsTest)
#include "card_utils_test.moc"
