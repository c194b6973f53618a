// The file side's own helpers without a token: the output names proposed for
// a source, and the temporary output that becomes the result only when it is
// committed, unnamed where the file system allows it and hidden elsewhere
// (KELVO_TEST_NO_TMPFILE takes that path here), landing only on regular
// files that are not the source.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "file_names.h"
#include "output_file.h"
#include "test_files.h"

namespace kelvo::app {

using test::namesIn;
using test::readFile;
using test::writeFile;

// Qt Test calls each slot ending in _data first to fill a table, then runs the slot of the same
// name once per row, with QFETCH reading the row's columns. Each row works in a temporary folder
// of its own, so rows share nothing but the environment variable that picks the kind of temporary
// file.
class FileOutputTest : public QObject {
  Q_OBJECT
 private slots:
  void proposedName_data();
  void proposedName();
  void committedOutputReplacesTheTarget_data();
  void committedOutputReplacesTheTarget();
  void discardedOutputLeavesTheTargetAlone_data();
  void discardedOutputLeavesTheTargetAlone();
  void folderThatCannotTakeItIsRefused();
  void onlyRegularFilesThatAreNotTheSource_data();
  void onlyRegularFilesThatAreNotTheSource();
  void commitChecksTheTargetAgain_data();
  void commitChecksTheTargetAgain();
  void cleanup();
};

namespace {

// Must be set before create() is called. If the output ignored it, the hidden rows would fail,
// because the temporary path would then not lie in the target's folder.
constexpr char kNoUnnamedFile[] = "KELVO_TEST_NO_TMPFILE";

// Rows for both ways of writing the temporary output.
void addTemporaryKinds() {
  QTest::addColumn<bool>("hidden");
  QTest::newRow("unnamed temporary file") << false;
  QTest::newRow("hidden temporary file") << true;
}

// The variable belongs to the whole process, so the other kind has to unset it rather than leave
// it as it was.
void takeTemporaryKind(bool hidden) {
  if (hidden) {
    qputenv(kNoUnnamedFile, "1");
  } else {
    qunsetenv(kNoUnnamedFile);
  }
}

// Uses lstat, so a symbolic link reports its own type and not that of the file it points to. The
// mask drops the permission bits; 0 means that nothing could be read at the path.
mode_t typeAt(const QString& path) {
  struct stat status {};
  return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & S_IFMT)
                                                                    : 0;
}

}  // namespace

// Runs after each row, even one that left early on a failed check, so the setting cannot reach the
// next row.
void FileOutputTest::cleanup() {
  qunsetenv(kNoUnnamedFile);
}

void FileOutputTest::proposedName_data() {
  QTest::addColumn<QString>("source");
  QTest::addColumn<bool>("encrypting");
  QTest::addColumn<QStringList>("existing");  // files already in the folder
  QTest::addColumn<QString>("proposed");

  QTest::newRow("encrypting appends .crypt")
      << "report.pdf" << true << QStringList{} << "report.pdf.crypt";
  QTest::newRow("taken: (1) before the extension")
      << "report.pdf" << true << QStringList{"report.pdf.crypt"} << "report(1).pdf.crypt";
  // The number counts up until a name is free: both the plain name and (1) exist here, which
  // leaves (2).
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
  // Taking .crypt off leaves "notes", which exists. With no extension to stand before, the number
  // goes at the end.
  QTest::newRow("only .crypt left after decrypting")
      << "notes.crypt" << false << QStringList{"notes"} << "notes(1)";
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
  // A source such as "v1.2/readme" lies in a subfolder, which must exist before the file can be
  // written.
  QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
  QVERIFY(writeFile(path, "source"));
  for (const QString& name : existing) {
    // The names already taken are made beside the source, not at the top of the temporary folder,
    // since the proposal is meant for the source's own folder.
    QVERIFY(writeFile(QFileInfo(path).absolutePath() + QLatin1Char('/') + name, "x"));
  }
  // A full path goes in, but the expected value is a bare file name without the folder.
  QCOMPARE(MakeSavedFileName(path, encrypting), proposed);
}

void FileOutputTest::committedOutputReplacesTheTarget_data() {
  addTemporaryKinds();
}

void FileOutputTest::committedOutputReplacesTheTarget() {
  QFETCH(bool, hidden);
  takeTemporaryKind(hidden);
  for (const bool existing : {true, false}) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out.crypt"));
    if (existing) {
      QVERIFY(writeFile(target, "old"));
    }
    OutputFile output;
    QVERIFY(output.create(target));
    struct stat status {};
    // stat follows the /proc/self/fd link to the open file, so this reads the mode even when the
    // file has no name.
    QCOMPARE(::stat(QFile::encodeName(output.temporaryPath()).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, 0600U);  // owner-only
    if (hidden) {
      // Hidden, in the target's folder, and not the target.
      const QFileInfo temporary(output.temporaryPath());
      QCOMPARE(temporary.absolutePath(), QFileInfo(target).absolutePath());
      QVERIFY(temporary.fileName().startsWith(QLatin1Char('.')));
      // The old target and the temporary file make 2; without an old target there is only the
      // temporary file. The listing therefore has to include hidden names.
      QCOMPARE(namesIn(dir.path()).size(), existing ? 2 : 1);
    } else {
      // No name at all until the commit, on the target's file system.
      QVERIFY(output.temporaryPath().startsWith(QStringLiteral("/proc/self/fd/")));
      // A link count of zero means that no folder entry leads to the file.
      QCOMPARE(status.st_nlink, nlink_t{0});
      struct stat folder {};
      QCOMPARE(::stat(QFile::encodeName(dir.path()).constData(), &folder), 0);
      // A file can be linked or renamed into place only within one file system, so the device must
      // be the same as the folder's.
      QCOMPARE(status.st_dev, folder.st_dev);
      QCOMPARE(namesIn(dir.path()), existing ? QStringList{"out.crypt"} : QStringList{});
    }
    // The first part goes in through the path, the second through the object. Written from the
    // start of the file, "content" would cover "new "; the result checked below needs it to
    // follow.
    QVERIFY(writeFile(output.temporaryPath(), "new "));
    QVERIFY(output.write("content"));
    if (existing) {
      QCOMPARE(readFile(target), QByteArray("old"));  // untouched until the commit
    }

    QVERIFY(output.commit());
    QVERIFY(output.failure().isEmpty());
    QCOMPARE(readFile(target), QByteArray("new content"));
    // The hidden temporary name must be gone as well, not only the target replaced.
    QCOMPARE(namesIn(dir.path()), QStringList{"out.crypt"});
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, 0600U);
  }
}

void FileOutputTest::discardedOutputLeavesTheTargetAlone_data() {
  addTemporaryKinds();
}

void FileOutputTest::discardedOutputLeavesTheTargetAlone() {
  QFETCH(bool, hidden);
  takeTemporaryKind(hidden);
  QTemporaryDir dir;
  const QString kept = dir.filePath(QStringLiteral("kept"));
  QVERIFY(writeFile(kept, "old"));
  {
    // The inner block makes the destructor run before the checks below look at the folder.
    OutputFile output;
    QVERIFY(output.create(kept));
    QVERIFY(writeFile(output.temporaryPath(), "half"));
    // Going out of scope uncommitted: the part goes, the old file stays.
  }
  QCOMPARE(namesIn(dir.path()), QStringList{"kept"});
  QCOMPARE(readFile(kept), QByteArray("old"));

  OutputFile second;
  QVERIFY(second.create(dir.filePath(QStringLiteral("fresh"))));
  // A second discard must do no harm, and a commit after it must fail without making "fresh".
  second.discard();
  second.discard();
  QVERIFY(!second.commit());
  QCOMPARE(namesIn(dir.path()), QStringList{"kept"});
}

void FileOutputTest::folderThatCannotTakeItIsRefused() {
  QTemporaryDir dir;
  OutputFile output;
  // The parent folder is missing and is not created. The empty temporary path leaves the caller
  // nothing to write to.
  QVERIFY(!output.create(dir.filePath(QStringLiteral("missing/out.crypt"))));
  QVERIFY(output.temporaryPath().isEmpty());
}

// Whatever is no regular file, and the source under any of its names, is
// refused with its reason before anything is created; what stood there
// stays.
void FileOutputTest::onlyRegularFilesThatAreNotTheSource_data() {
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("reason");  // part of the refusal
  const QString same = QStringLiteral("исходный файл");
  QTest::newRow("a FIFO") << "pipe" << "именованный канал (FIFO)";
  QTest::newRow("a symbolic link to a FIFO") << "pipe.sym" << "именованный канал (FIFO)";
  QTest::newRow("a socket") << "sock" << "сокет";
  QTest::newRow("a character device") << "null" << "устройство";
  QTest::newRow("a folder") << "sub" << "это папка";
  QTest::newRow("the source") << "source.bin" << same;
  QTest::newRow("the source through another path") << "sub/../source.bin" << same;
  QTest::newRow("a hard link of the source") << "source.link" << same;
  QTest::newRow("a symbolic link to the source") << "source.sym" << same;
}

void FileOutputTest::onlyRegularFilesThatAreNotTheSource() {
  QFETCH(QString, target);
  QFETCH(QString, reason);
  QTemporaryDir dir;
  // Gives the path in the file system's encoding for the POSIX calls. The byte array lives until
  // the end of the full expression, so constData() stays valid during the call.
  const auto at = [&](const char* name) { return QFile::encodeName(dir.filePath(QLatin1String(name))); };
  const QString source = dir.filePath(QStringLiteral("source.bin"));
  QVERIFY(writeFile(source, "source"));
  QCOMPARE(::mkfifo(at("pipe").constData(), 0600), 0);
  QCOMPARE(::symlink(at("pipe").constData(), at("pipe.sym").constData()), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is a short fixed array. The length must be strictly smaller, to leave room for the
  // terminating zero that strcpy writes.
  QVERIFY(static_cast<std::size_t>(at("sock").size()) < sizeof address.sun_path);
  std::strcpy(address.sun_path, at("sock").constData());
  // Binding is what creates the socket file in the folder.
  QCOMPARE(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Making a device node usually needs privileges, so only the row that uses it tries, and the
  // other rows run without them. The socket is closed first because QSKIP leaves the function.
  if (target == QLatin1String("null") &&
      ::mknod(at("null").constData(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    ::close(sock);
    QSKIP("no device nodes can be made here");
  }
  QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
  // A hard link is the same file under a second name, so comparing paths could not reveal it as
  // the source.
  QCOMPARE(::link(at("source.bin").constData(), at("source.link").constData()), 0);
  QCOMPARE(::symlink("source.bin", at("source.sym").constData()), 0);
  // Taken once everything has been set up, so a difference later can only come from create().
  const QStringList before = namesIn(dir.path());
  const QString path = dir.filePath(target);
  const mode_t type = typeAt(path);

  // The static check needs no output object; create() below must refuse with the same reason,
  // whichever kind of temporary file is chosen.
  QVERIFY(OutputFile::refusal(path, source).contains(reason));
  for (const bool hidden : {false, true}) {
    takeTemporaryKind(hidden);
    OutputFile output;
    QVERIFY(!output.create(path, source));
    QVERIFY2(output.failure().contains(reason), qPrintable(output.failure()));
    QVERIFY(output.temporaryPath().isEmpty());
  }
  QCOMPARE(namesIn(dir.path()), before);
  QCOMPARE(typeAt(path), type);
  QCOMPARE(readFile(source), QByteArray("source"));
  ::close(sock);
}

// What stands at the path may change during a run: the commit looks again
// and leaves a FIFO that appeared there as it is.
void FileOutputTest::commitChecksTheTargetAgain_data() {
  addTemporaryKinds();
}

void FileOutputTest::commitChecksTheTargetAgain() {
  QFETCH(bool, hidden);
  takeTemporaryKind(hidden);
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("out.bin"));
  OutputFile output;
  QVERIFY(output.create(target));
  QVERIFY(output.write("data"));
  // The path was free when create() accepted it; the FIFO appears only after data has been
  // written.
  QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
  QVERIFY(!output.commit());
  QVERIFY2(output.failure().contains(QStringLiteral("именованный канал (FIFO)")),
           qPrintable(output.failure()));
  QCOMPARE(typeAt(target), mode_t{S_IFIFO});
  // The output is still in scope here, so the failed commit itself must have removed the hidden
  // temporary file, not the destructor.
  QCOMPARE(namesIn(dir.path()), QStringList{"out.bin"});
}

}  // namespace kelvo::app

// Starts a QCoreApplication only, so the test needs no display.
QTEST_GUILESS_MAIN(kelvo::app::FileOutputTest)
#include "file_output_test.moc"
