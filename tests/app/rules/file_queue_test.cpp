// The queue of several files as data: what files and folders add, what is
// skipped, where the outputs go, and what a failure and a cancel do to the
// rest, on real files in a temporary folder.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "file_queue.h"

namespace kelvo::app {
namespace {

// False when the file cannot be opened or its single byte is not written. The contents do not
// matter to the queue, only that the file exists.
bool writeFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// One entry as the queue should list it. The operation is given for skipped and failed entries
// too, because the queue sets it for them as well.
struct Expected {
  QString path;  // relative to the test folder
  EncOperation operation;
  QString state;  // stateText
};

}  // namespace

// The tests play the part of the code that works through a queue: they take an index from next(),
// call start() on it, report progress, and end it with finish() or fail(). Nothing is encrypted
// and no output is written, so what is checked is the queue's own bookkeeping.
class FileQueueTest : public QObject {
  Q_OBJECT
 private slots:
  void filesAndFoldersMakeEntries();
  void outputsGoBesideTheSourceUnderFreeNames();
  void aFailureLeavesTheOthersAndCancelSkipsTheRest();
  void stateTexts();
};

void FileQueueTest::filesAndFoldersMakeEntries() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QDir root(dir.path());
  QVERIFY(root.mkpath(QStringLiteral("in/sub/deeper")));
  QVERIFY(root.mkpath(QStringLiteral("elsewhere")));
  // "b.txt" is made before "a.txt.crypt", so the order expected below has to come from sorting and
  // not from creation.
  for (const char* file : {"in/b.txt", "in/a.txt.crypt", "in/sub/c.pdf", "in/sub/deeper/.hidden",
                           "elsewhere/out.txt", "alone.txt", "alone.crypt"}) {
    QVERIFY2(writeFile(root.filePath(QString::fromLatin1(file))), file);
  }
  // A link to a file, a link to a folder outside (not followed), a pipe.
  QVERIFY(QFile::link(root.filePath(QStringLiteral("alone.txt")),
                      root.filePath(QStringLiteral("in/link.txt"))));
  QVERIFY(QFile::link(root.filePath(QStringLiteral("elsewhere")),
                      root.filePath(QStringLiteral("in/sub/folder-link"))));
  QCOMPARE(mkfifo(QFile::encodeName(root.filePath(QStringLiteral("in/pipe"))).constData(), 0600),
           0);
  QVERIFY(QFile::link(root.filePath(QStringLiteral("alone.txt")),
                      root.filePath(QStringLiteral("given-link"))));

  struct Case {
    const char* what;
    QStringList paths;
    FileDirection direction;
    std::vector<Expected> entries;
  };
  const auto at = [&](const char* path) { return root.filePath(QString::fromLatin1(path)); };
  const QString waiting = QStringLiteral("ожидает");
  const QString skipped = QStringLiteral("пропущен");
  // Paths given directly keep their order, while a folder's contents are sorted. In the last case
  // alone.crypt is given twice and in/sub/c.pdf comes both through its folder and by itself, yet
  // each makes one entry. The fixed direction encrypts even a .crypt file, and the missing path
  // still gets an entry, so that its error can be shown.
  const Case cases[] = {
      {"files by name",
       {at("alone.txt"), at("alone.crypt")},
       FileDirection::ByName,
       {{"alone.txt", EncOperation::OpEncrypt, waiting},
        {"alone.crypt", EncOperation::OpDecrypt, waiting}}},
      {"a folder: its regular files sorted, recursively, links and a pipe skipped",
       {at("in")},
       FileDirection::ByName,
       {{"in/a.txt.crypt", EncOperation::OpDecrypt, waiting},
        {"in/b.txt", EncOperation::OpEncrypt, waiting},
        {"in/link.txt", EncOperation::OpEncrypt, skipped},
        {"in/pipe", EncOperation::OpEncrypt, skipped},
        {"in/sub/c.pdf", EncOperation::OpEncrypt, waiting},
        {"in/sub/deeper/.hidden", EncOperation::OpEncrypt, waiting},
        {"in/sub/folder-link", EncOperation::OpEncrypt, skipped}}},
      {"one direction for all, a given link skipped, a missing path failed, no duplicates",
       {at("alone.crypt"), at("given-link"), at("gone.txt"), at("in/sub"), at("in/sub/c.pdf"),
        at("alone.crypt")},
       FileDirection::Encrypt,
       {{"alone.crypt", EncOperation::OpEncrypt, waiting},
        {"given-link", EncOperation::OpEncrypt, skipped},
        {"gone.txt", EncOperation::OpEncrypt, QStringLiteral("ошибка: файл не найден")},
        {"in/sub/c.pdf", EncOperation::OpEncrypt, waiting},
        {"in/sub/deeper/.hidden", EncOperation::OpEncrypt, waiting},
        {"in/sub/folder-link", EncOperation::OpEncrypt, skipped}}},
  };
  for (const Case& c : cases) {
    FileQueue queue;
    queue.add(c.paths, c.direction);
    QStringList got;
    for (const QueueEntry& entry : queue.entries()) {
      // Each entry becomes one line, so path, operation, state and folder are compared together
      // and a mismatch prints readably.
      got << QStringLiteral("%1 %2 %3 [%4]")
                 .arg(root.relativeFilePath(entry.path))
                 .arg(entry.operation == EncOperation::OpEncrypt ? "enc" : "dec")
                 .arg(FileQueue::stateText(entry), root.relativeFilePath(entry.folder));
    }
    QStringList want;
    for (const Expected& e : c.entries) {
      // The folder expected is the one that directly holds the file, even if a folder above it was
      // added: in/sub/c.pdf gives [in/sub], and alone.txt at the top gives [.].
      want << QStringLiteral("%1 %2 %3 [%4]")
                  .arg(e.path)
                  .arg(e.operation == EncOperation::OpEncrypt ? "enc" : "dec")
                  .arg(e.state, QFileInfo(root.filePath(e.path)).dir().path() == root.path()
                                    ? QStringLiteral(".")
                                    : root.relativeFilePath(
                                          QFileInfo(root.filePath(e.path)).absolutePath()));
    }
    // Comparing whole lists checks the order and the number of entries too.
    QVERIFY2(got == want, qPrintable(QStringLiteral("%1:\n got  %2\n want %3")
                                         .arg(c.what, got.join(QStringLiteral("\n      ")),
                                              want.join(QStringLiteral("\n      ")))));
  }
}

void FileQueueTest::outputsGoBesideTheSourceUnderFreeNames() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QDir root(dir.path());
  QVERIFY(root.mkpath(QStringLiteral("sub")));
  // Encrypting n.txt and decrypting n.txt.crypt.crypt both lead to n.txt.crypt, which is the clash
  // two of the cases need.
  for (const char* file : {"n.txt", "n.txt.crypt.crypt", "taken.pdf", "taken.pdf.crypt",
                           "sub/r.pdf.crypt", "data.bin"}) {
    QVERIFY2(writeFile(root.filePath(QString::fromLatin1(file))), file);
  }
  const auto at = [&](const char* path) { return root.filePath(QString::fromLatin1(path)); };
  struct Case {
    const char* what;
    QStringList paths;
    FileDirection direction;
    int failFirst;  // index failed before the others start, or -1
    QStringList outputs;  // per entry, relative; "" for none
  };
  // No output is ever written, so only taken.pdf.crypt is taken on disk; the queue must remember
  // the names it gave out itself. After n.txt has finished, the second entry wants n.txt.crypt too
  // and gets n.txt(1).crypt, the number standing before the last extension. If n.txt fails
  // instead, its name is free again and the second entry takes it unchanged.
  const Case cases[] = {
      {"beside the source, the save dialog's names",
       {at("sub/r.pdf.crypt"), at("data.bin")},
       FileDirection::ByName,
       -1,
       {"sub/r.pdf", "data.bin.crypt"}},
      {"a name taken on disk gets (1)", {at("taken.pdf")}, FileDirection::ByName, -1,
       {"taken(1).pdf.crypt"}},
      {"a name another entry's output takes gets (1)",
       {at("n.txt"), at("n.txt.crypt.crypt")},
       FileDirection::ByName,
       -1,
       {"n.txt.crypt", "n.txt(1).crypt"}},
      {"a failed entry leaves its name free",
       {at("n.txt"), at("n.txt.crypt.crypt")},
       FileDirection::ByName,
       0,
       {"n.txt.crypt", "n.txt.crypt"}},
      {"decrypting a file without .crypt", {at("data.bin")}, FileDirection::Decrypt, -1,
       {"data.bin.decrypt"}},
  };
  for (const Case& c : cases) {
    FileQueue queue;
    queue.add(c.paths, c.direction);
    // One output is listed per entry, so the sizes must agree before the lists are compared.
    QCOMPARE(queue.size(), c.outputs.size());
    QStringList got;
    // next() is asked again only after the current entry has ended, and answers -1 when none is
    // left to run.
    for (int i = queue.next(); i >= 0; i = queue.next()) {
      queue.start(i);
      // Read after start() and before the next entry begins, because a later name depends on how
      // the earlier entries ended.
      got << root.relativeFilePath(queue.entries()[static_cast<size_t>(i)].outputPath);
      if (i == c.failFirst) {
        queue.fail(i, QStringLiteral("нет доступа"));
      } else {
        queue.finish(i);
      }
    }
    QVERIFY2(got == c.outputs, qPrintable(QStringLiteral("%1: %2").arg(
                                   c.what, got.join(QStringLiteral(", ")))));
  }
}

void FileQueueTest::aFailureLeavesTheOthersAndCancelSkipsTheRest() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  QStringList paths;
  for (int i = 0; i < 5; ++i) {
    paths << dir.filePath(QStringLiteral("f%1.txt").arg(i));
    QVERIFY(writeFile(paths.last()));
  }
  {
    FileQueue queue;
    queue.add(paths, FileDirection::ByName);
    // The total counts every entry, including those still waiting.
    QCOMPARE(queue.summary(), QStringLiteral("Готово 0 из 5"));
    int runs = 0;
    for (int i = queue.next(); i >= 0; i = queue.next()) {
      queue.start(i);
      // Holds for the last entry too: nothing is waiting then, but one is still running.
      QVERIFY(!queue.finished());
      queue.progress(i, 40);
      QCOMPARE(FileQueue::stateText(queue.entries()[static_cast<size_t>(i)]),
               QStringLiteral("выполняется 40 %"));
      // The failure falls in the middle, so entries 3 and 4 show that the run goes on: five runs,
      // four of them done.
      if (i == 2) {
        queue.fail(i, QStringLiteral("нет доступа к файлу"));
      } else {
        queue.finish(i);
      }
      ++runs;
    }
    QCOMPARE(runs, 5);
    // A failed entry counts as ended, so it does not keep the queue open.
    QVERIFY(queue.finished());
    QCOMPARE(queue.summary(), QStringLiteral("Готово 4 из 5"));
    QCOMPARE(queue.failures(), paths[2] + QStringLiteral(": нет доступа к файлу"));
  }
  {
    FileQueue queue;
    queue.add(paths, FileDirection::ByName);
    queue.start(queue.next());
    // Entries come in the order they were added, so the first next() gave 0 and the second gives
    // 1.
    queue.finish(0);
    queue.start(queue.next());
    queue.progress(1, 70);
    // Entry 0 is done, entry 1 is running at 70 % and entries 2 to 4 are waiting. The cancel turns
    // the running one into a failure and the waiting ones into skipped, and leaves the finished
    // one alone.
    queue.cancel();
    QVERIFY(queue.finished());
    QCOMPARE(queue.next(), -1);
    QStringList states;
    for (const QueueEntry& entry : queue.entries()) {
      states << FileQueue::stateText(entry);
    }
    QCOMPARE(states, (QStringList{"готово", "ошибка: прервано", "пропущен", "пропущен",
                                  "пропущен"}));
    QCOMPARE(queue.summary(), QStringLiteral("Готово 1 из 5"));
    // Skipped entries are not listed as failures; only the interrupted one is.
    QCOMPARE(queue.failures(), paths[1] + QStringLiteral(": прервано"));
  }
}

void FileQueueTest::stateTexts() {
  struct Case {
    QueueState state;
    int percent;
    QString message;
    QString text;
  };
  // The percentage shows only while running: the failed entry at 10 shows just its message. A
  // skipped entry keeps its reason in the message, but the text leaves it out.
  const Case cases[] = {
      {QueueState::Waiting, 0, {}, QStringLiteral("ожидает")},
      {QueueState::Running, 0, {}, QStringLiteral("выполняется 0 %")},
      {QueueState::Running, 57, {}, QStringLiteral("выполняется 57 %")},
      {QueueState::Done, 100, {}, QStringLiteral("готово")},
      {QueueState::Failed, 10, QStringLiteral("диск заполнен"),
       QStringLiteral("ошибка: диск заполнен")},
      {QueueState::Skipped, 0, QStringLiteral("ссылка"), QStringLiteral("пропущен")},
  };
  for (const Case& c : cases) {
    // stateText is static and needs only the entry, so each one is filled by hand without a queue
    // or a file.
    QueueEntry entry;
    entry.state = c.state;
    entry.percent = c.percent;
    entry.message = c.message;
    QCOMPARE(FileQueue::stateText(entry), c.text);
  }
}

}  // namespace kelvo::app

QTEST_MAIN(kelvo::app::FileQueueTest)
#include "file_queue_test.moc"
