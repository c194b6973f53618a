// The backup copy's bytes (content and file) and the hidden tap sequence
// that opens the backup page; the temporary files' places and removal; the
// saved copy, which lands only on a regular file.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "device/backup_content.h"
#include "device/backup_files.h"
#include "device/backup_tap_counter.h"

namespace kelvo::app::test {

// Table-driven checks of the backup's byte layout, its tap sequence and its files, run without a
// window. A slot ending in _data fills rows that the slot of the same name fetches, so a new case
// is usually one more row. Content is built by makeBackupContent and read back by
// readBackupContent, with damaged bytes given to the reader directly. The slots on the temporary
// file and the work folder point XDG variables at temporary folders before asking for a path.
// Those settings outlive the slot in the process, so both slots set what they need themselves.
class BackupRulesTest : public QObject {
  Q_OBJECT
 private slots:
  void contentRoundTrip_data();
  void contentRoundTrip();
  void damagedContentRefused_data();
  void damagedContentRefused();
  void fileSplit();
  void tapSequences_data();
  void tapSequences();
  void secretTempFilePlaces();
  void workFolderRemovedAlone();
  void savedCopyLandsOnlyOnRegularFiles_data();
  void savedCopyLandsOnlyOnRegularFiles();
};

void BackupRulesTest::contentRoundTrip_data() {
  QTest::addColumn<QString>("data");
  QTest::addColumn<QByteArray>("note");
  // The explicit size keeps the bytes after the zero, which a plain C string would cut off: the
  // note is five bytes, F1 00 02 and two letters.
  QTest::addRow("with a notepad") << QStringLiteral("0a0B0c") << QByteArray("\xF1\x00\x02zz", 5);
  QTest::addRow("no notepad") << QStringLiteral("00112233") << QByteArray();
  // 2 * 0xFFFF digits make 65535 bytes, the largest number a two-byte length can hold, and the
  // note is just as long.
  QTest::addRow("largest parts") << QString(2 * 0xFFFF, QLatin1Char('f'))
                                 << QByteArray(0xFFFF, '\x5A');
}

void BackupRulesTest::contentRoundTrip() {
  QFETCH(QString, data);
  QFETCH(QByteArray, note);
  const std::optional<QByteArray> content = makeBackupContent(data, note);
  QVERIFY(content.has_value());
  const QByteArray raw = QByteArray::fromHex(data.toLatin1());
  // Four bytes go to two lengths, one before each part. The first row gives 00 03, three data
  // bytes, 00 05 and five note bytes: 4 + 3 + 5 = 12.
  QCOMPARE(content->size(), 4 + raw.size() + note.size());
  // The length is stored high byte first; the unsigned casts keep bytes from 0x80 up from
  // comparing as negative numbers.
  QCOMPARE(uint8_t(content->at(0)), uint8_t(raw.size() >> 8));
  QCOMPARE(uint8_t(content->at(1)), uint8_t(raw.size() & 0xFF));
  const std::optional<BackupParts> parts = readBackupContent(*content);
  QVERIFY(parts.has_value());
  // Reading back always gives lower-case digits, so 0a0B0c returns as 0a0b0c; the case of the
  // input is not kept.
  QCOMPARE(parts->dublDataHex, data.toLower());
  QCOMPARE(parts->noteBlock, note);
}

void BackupRulesTest::damagedContentRefused_data() {
  QTest::addColumn<QByteArray>("content");
  // The lengths here agree with the bytes (three of data, none of note), so it is the total size
  // that gets this refused; the four-byte row of the round trip, eight bytes in all, passes.
  QTest::addRow("seven bytes") << QByteArray("\x00\x03\x01\x02\x03\x00\x00", 7);
  QTest::addRow("data past the end") << QByteArray("\x00\x09\x01\x02\x03\x04\x05\x06", 8);
  // After the two data bytes the note's length says five, but two bytes are left.
  QTest::addRow("notepad past the end") << QByteArray("\x00\x02\x01\x02\x00\x05\x07\x08", 8);
  // The note's length says one and two bytes follow: the parts must fill the content exactly, with
  // no tail.
  QTest::addRow("bytes after the notepad") << QByteArray("\x00\x02\x01\x02\x00\x01\x07\x08", 8);
}

void BackupRulesTest::damagedContentRefused() {
  QFETCH(QByteArray, content);
  QVERIFY(!readBackupContent(content).has_value());
}

void BackupRulesTest::fileSplit() {
  // The tail split off below is 36 bytes long, and a file of 71 is already too short to be split.
  QVERIFY(!splitBackupFile(QByteArray(71, '\x01')).has_value());
  QByteArray file(40, '\x11');
  // 64 and 8 digits make 32 + 4 = 36 bytes, which come back as lower-case hex, while the 40 bytes
  // before them come back as the encrypted part.
  file.append(
      QByteArray::fromHex("ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789"
                          "AABBCCDD"));
  QCOMPARE(file.size(), 76);
  const std::optional<BackupFile> parts = splitBackupFile(file);
  QVERIFY(parts.has_value());
  QCOMPARE(parts->encrypted, QByteArray(40, '\x11'));
  QCOMPARE(
      parts->inviteHex,
      QStringLiteral("abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789aabbccdd"));
  // Text that is not hexadecimal, and a part beyond a 16-bit length, make
  // no content.
  QVERIFY(!makeBackupContent(QStringLiteral("0g"), {}).has_value());
  // All three are hexadecimal digits, but an odd count leaves half a byte.
  QVERIFY(!makeBackupContent(QStringLiteral("abc"), {}).has_value());
  // 0x10000 is one more than two bytes can hold; cut to 16 bits, the length would read as 0.
  QVERIFY(!makeBackupContent(QStringLiteral("00"), QByteArray(0x10000, '\0')).has_value());
}

void BackupRulesTest::tapSequences_data() {
  // t: the title, f: the field "ПИН основного КЕЛВО", o: anything else.
  QTest::addColumn<QString>("taps");
  QTest::addColumn<QString>("opensAt");  // the 1-based taps that open the page, comma-separated
  QTest::addRow("the sequence") << QStringLiteral("tftft") << QStringLiteral("5");
  QTest::addRow("two titles first") << QStringLiteral("ttft") << QString();
  // The second title counts as a new first tap, so taps 2 to 6 form the sequence.
  QTest::addRow("a second title starts over") << QStringLiteral("ttftft") << QStringLiteral("6");
  QTest::addRow("field first") << QStringLiteral("ftftft") << QStringLiteral("6");
  QTest::addRow("another tap in between") << QStringLiteral("tftoft") << QString();
  // The second field tap breaks the run, and the three taps after it are too few to complete
  // another.
  QTest::addRow("two fields in a row") << QStringLiteral("tfftft") << QString();
  QTest::addRow("twice in a row") << QStringLiteral("tftfttftft") << QStringLiteral("5,10");
}

void BackupRulesTest::tapSequences() {
  QFETCH(QString, taps);
  QFETCH(QString, opensAt);
  BackupTapCounter counter;
  QStringList opened;
  for (int i = 0; i < taps.size(); ++i) {
    switch (taps.at(i).toLatin1()) {
      case 't':
        // The sequence ends on a title, so the page can open only from this call.
        if (counter.tapTitle()) {
          opened << QString::number(i + 1);
        }
        break;
      case 'f':
        counter.tapField();
        break;
      default:
        counter.reset();
        break;
    }
  }
  // With no opening the joined text is empty, which equals the null QString of the rows that
  // expect none.
  QCOMPARE(opened.join(QLatin1Char(',')), opensAt);
}

void BackupRulesTest::secretTempFilePlaces() {
  QTemporaryDir runtime;
  QTemporaryDir data;
  QVERIFY(runtime.isValid() && data.isValid());
  qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
  QString kept;
  {
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    SecretTempFile file(QStringLiteral("content.decr"));
    QVERIFY(file.inMemory());
    QVERIFY(file.path().startsWith(runtime.path() + QLatin1Char('/')));
    const QFileInfo folder(QFileInfo(file.path()).absolutePath());
    QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
             QFile::Permissions());
    QFile out(file.path());
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("secret");
    out.close();
    // The path is copied out because the file object ends with this block, and its destructor must
    // remove the file.
    kept = file.path();
  }
  QVERIFY(!QFileInfo::exists(kept));
  // The private folder made for the file has to go too, not just the file.
  QVERIFY(QDir(runtime.path()).isEmpty());
  {
    // Without a runtime folder: the backup's own folder, never the support
    // folder itself.
    qputenv("XDG_RUNTIME_DIR", QByteArray("/nonexistent-runtime"));
    SecretTempFile file(QStringLiteral("content.decr"));
    QVERIFY(!file.inMemory());
    QVERIFY(file.path().startsWith(backupWorkFolder() + QLatin1Char('/')));
    QFile out(file.path());
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("secret");
    out.close();
    kept = file.path();
  }
  QVERIFY(!QFileInfo::exists(kept));
}

void BackupRulesTest::workFolderRemovedAlone() {
  QTemporaryDir data;
  QVERIFY(data.isValid());
  // Must come before the support folder is asked for, since AppDataLocation follows this variable;
  // otherwise the removal below would work in the user's real data folder.
  qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
  const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QVERIFY(QDir().mkpath(support));
  QFile other(support + QStringLiteral("/other.dat"));
  QVERIFY(other.open(QIODevice::WriteOnly));
  other.write("kept");
  other.close();
  QVERIFY(prepareBackupWorkFolder());
  QVERIFY(backupWorkFolder().startsWith(support + QLatin1Char('/')));
  QCOMPARE(QFileInfo(backupWorkFolder()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
           QFile::Permissions());
  QFile backup(backupWorkFolder() + QStringLiteral("/kelvo_iq.backup"));
  QVERIFY(backup.open(QIODevice::WriteOnly));
  backup.write("encrypted");
  backup.close();
  removeBackupWorkFolder();
  QVERIFY(!QFileInfo::exists(backupWorkFolder()));
  // A neighbour in the support folder survives, so the removal must stay within the work folder.
  QVERIFY(QFileInfo::exists(support + QStringLiteral("/other.dat")));
}

// The copy of the backup replaces a regular file whole and creates a new
// one; a FIFO, a folder or the backup itself is refused with its reason and
// left as it is, and no temporary file stays in the folder.
void BackupRulesTest::savedCopyLandsOnlyOnRegularFiles_data() {
  QTest::addColumn<QString>("target");  // in the folder of the test
  QTest::addColumn<QString>("reason");  // empty: saved
  QTest::newRow("a new file") << "kelvo_iq.backup" << "";
  QTest::newRow("over an older copy") << "old.backup" << "";
  QTest::newRow("a FIFO") << "pipe" << "именованный канал (FIFO)";
  QTest::newRow("a folder") << "sub" << "это папка";
  QTest::newRow("the backup itself") << "source.backup" << "исходный файл";
}

void BackupRulesTest::savedCopyLandsOnlyOnRegularFiles() {
  QFETCH(QString, target);
  QFETCH(QString, reason);
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString source = dir.filePath(QStringLiteral("source.backup"));
  const QByteArray bytes(5000, '\x3C');
  QFile in(source);
  QVERIFY(in.open(QIODevice::WriteOnly) && in.write(bytes) == bytes.size());
  in.close();
  QFile old(dir.filePath(QStringLiteral("old.backup")));
  QVERIFY(old.open(QIODevice::WriteOnly) && old.write("older copy") > 0);
  old.close();
  QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);
  QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
  const QString path = dir.filePath(target);
  // QDir::System is needed for the FIFO to be listed, and QDir::Hidden shows a leftover temporary
  // file with a dotted name. The explicit sort gives the same order as the sort of the expected
  // names below.
  const auto listing = [&dir] {
    QStringList names = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden |
                                                   QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
  };
  // Taken before the copy: a refusal or an overwrite must leave these four names, and a new file
  // adds its own.
  QStringList expected = listing();

  const QString failure = saveBackupCopy(source, path);
  if (reason.isEmpty()) {
    // Success is a null string, not merely an empty one; a failure carries the reason as text.
    QVERIFY2(failure.isNull(), qPrintable(failure));
    QFile out(path);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QVERIFY(out.readAll() == bytes);
    if (!expected.contains(target)) {
      expected.append(target);
      expected.sort();
    }
  } else {
    QVERIFY2(failure.contains(reason), qPrintable(failure));
  }
  QCOMPARE(listing(), expected);
  // The source must be whole after every row, above all when it was itself the target.
  QFile kept(source);
  QVERIFY(kept.open(QIODevice::ReadOnly));
  QVERIFY(kept.readAll() == bytes);
  struct stat status {};
  // lstat looks at the entry without opening it; opening a FIFO for reading could wait for a
  // writer forever.
  QCOMPARE(::lstat(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), &status), 0);
  QVERIFY(S_ISFIFO(status.st_mode));
  QVERIFY(QFileInfo(dir.filePath(QStringLiteral("sub"))).isDir());
}

}  // namespace kelvo::app::test

QTEST_GUILESS_MAIN(kelvo::app::test::BackupRulesTest)
#include "backup_rules_test.moc"
