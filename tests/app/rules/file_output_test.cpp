// The file side's own helpers without a token: the output names proposed for
// a source, and the temporary output that becomes the result only when it is
// committed.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "file_names.h"
#include "output_file.h"
#include "test_files.h"

namespace kelvo::app {

using test::namesIn;
using test::readFile;
using test::writeFile;

// Tries two helpers on real files. Name proposals run from a table whose rows say which files
// already lie in the folder. The output tests take an OutputFile through create, a write to its
// temporary path, and then commit, discard or destruction. Each test function, and each row of the
// table, makes its own QTemporaryDir, so no file is carried over.
class FileOutputTest : public QObject {
  Q_OBJECT
 private slots:
  void proposedName_data();
  void proposedName();
  void committedOutputReplacesTheTarget();
  void discardedOutputLeavesTheTargetAlone();
  void folderThatCannotTakeItIsRefused();
};

void FileOutputTest::proposedName_data() {
  QTest::addColumn<QString>("source");
  QTest::addColumn<bool>("encrypting");
  QTest::addColumn<QStringList>("existing");  // files already in the folder
  QTest::addColumn<QString>("proposed");

  QTest::newRow("encrypting appends .crypt")
      << "report.pdf" << true << QStringList{} << "report.pdf.crypt";
  QTest::newRow("taken: (1) before the extension")
      << "report.pdf" << true << QStringList{"report.pdf.crypt"} << "report(1).pdf.crypt";
  // The first free number is taken: the plain name and (1) both exist here, so (2) is proposed.
  QTest::newRow("taken twice: (2)")
      << "report.pdf" << true << QStringList{"report.pdf.crypt", "report(1).pdf.crypt"}
      << "report(2).pdf.crypt";
  QTest::newRow("decrypting takes .crypt off")
      << "report.pdf.crypt" << false << QStringList{} << "report.pdf";
  QTest::newRow("decrypting next to the original")
      << "report.pdf.crypt" << false << QStringList{"report.pdf"} << "report(1).pdf";
  QTest::newRow("decrypting another name appends .decrypt")
      << "data.bin" << false << QStringList{} << "data.bin.decrypt";
  QTest::newRow("no extension")
      << "notes" << true << QStringList{} << "notes.crypt";
  QTest::newRow("no extension, taken")
      << "notes" << true << QStringList{"notes.crypt"} << "notes(1).crypt";
  // With .crypt off, notes has no extension to put the counter before, so (1) ends the name.
  QTest::newRow("only .crypt left after decrypting")
      << "notes.crypt" << false << QStringList{"notes"} << "notes(1)";
  // The answer is a bare name without its folder, and the dot in v1.2 must not be taken for the
  // start of an extension.
  QTest::newRow("a dot in the folder's name is not an extension")
      << "v1.2/readme" << true << QStringList{} << "readme.crypt";
}

void FileOutputTest::proposedName() {
  QFETCH(QString, source);
  QFETCH(bool, encrypting);
  QFETCH(QStringList, existing);
  QFETCH(QString, proposed);
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath(source);
  // A source such as v1.2/readme needs its folder made first. The existing files go beside the
  // source, because that is where a name counts as taken.
  QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
  QVERIFY(writeFile(path, "source"));
  for (const QString& name : existing) {
    QVERIFY(writeFile(QFileInfo(path).absolutePath() + QLatin1Char('/') + name, "x"));
  }
  QCOMPARE(MakeSavedFileName(path, encrypting), proposed);
}

void FileOutputTest::committedOutputReplacesTheTarget() {
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("out.crypt"));
  QVERIFY(writeFile(target, "old"));
  OutputFile output;
  QVERIFY(output.create(target));
  // Hidden, owner-only, in the target's folder, and not the target.
  const QFileInfo temporary(output.temporaryPath());
  QCOMPARE(temporary.absolutePath(), QFileInfo(target).absolutePath());
  QVERIFY(temporary.fileName().startsWith(QLatin1Char('.')));
  struct stat status {};
  QCOMPARE(::stat(QFile::encodeName(output.temporaryPath()).constData(), &status), 0);
  // The mask keeps the nine permission bits, since st_mode holds the file type as well.
  QCOMPARE(status.st_mode & 0777, 0600U);
  QVERIFY(writeFile(output.temporaryPath(), "new content"));
  QCOMPARE(readFile(target), QByteArray("old"));  // untouched until the commit

  QVERIFY(output.commit());
  QCOMPARE(readFile(target), QByteArray("new content"));
  QCOMPARE(namesIn(dir.path()), QStringList{"out.crypt"});
}

void FileOutputTest::discardedOutputLeavesTheTargetAlone() {
  QTemporaryDir dir;
  const QString kept = dir.filePath(QStringLiteral("kept"));
  QVERIFY(writeFile(kept, "old"));
  {
    // The inner block ends the object's life before the folder is listed, so the destructor's work
    // is what gets checked.
    OutputFile output;
    QVERIFY(output.create(kept));
    QVERIFY(writeFile(output.temporaryPath(), "half"));
    // Going out of scope uncommitted: the part goes, the old file stays.
  }
  QCOMPARE(namesIn(dir.path()), QStringList{"kept"});
  QCOMPARE(readFile(kept), QByteArray("old"));

  OutputFile second;
  QVERIFY(second.create(dir.filePath(QStringLiteral("fresh"))));
  second.discard();
  // A second discard must do no harm, and a commit after it must fail without making fresh.
  second.discard();
  QVERIFY(!second.commit());
  QCOMPARE(namesIn(dir.path()), QStringList{"kept"});
}

void FileOutputTest::folderThatCannotTakeItIsRefused() {
  QTemporaryDir dir;
  OutputFile output;
  QVERIFY(!output.create(dir.filePath(QStringLiteral("missing/out.crypt"))));
  // After a failed create the path is empty, so a caller is not handed a name to write to.
  QVERIFY(output.temporaryPath().isEmpty());
}

}  // namespace kelvo::app

// These helpers need files only, so a QCoreApplication without a display is enough.
QTEST_GUILESS_MAIN(kelvo::app::FileOutputTest)
#include "file_output_test.moc"
