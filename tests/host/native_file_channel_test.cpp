/*
 * Drives the native file channel with method calls and checks the reply, the lines printed and
 * what is left on disk. The fixtures' call helpers build a new channel per call and catch its
 * reply through CapturingResult, so consecutive calls in a test share just the temporary folder,
 * the printed stream and any recorded URLs. Opening a URL is checked in two stages because the
 * channel queues it: the reply comes first, and the URL is seen once the main thread has run its
 * events. One test goes through a platform messenger with a thread of its own, and the closing
 * ones rely on the channel's default options.
 */
#include "host/native_file_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "channel/method_channel.h"
#include "channel/qt/platform_messenger.h"

namespace kelvo::host {
namespace {

using channel::MethodCall;
using channel::MethodError;
using channel::MethodNotImplemented;
using channel::MethodReply;
using channel::MethodSuccess;
using channel::Value;

// Keeps the reply of one call where the test can look at it.
class CapturingResult : public channel::MethodResult {
 public:
  // The sink is borrowed. The channel takes ownership of the result object, so the optional must
  // live until the delivery; the tests keep it on their stack and read it after HandleMethodCall
  // has returned.
  explicit CapturingResult(std::optional<MethodReply>* sink) : sink_(sink) {}

 protected:
  // An optional that is still empty after the call means nothing was delivered, which the tests
  // treat as a failure. A second delivery would replace the first.
  void Deliver(MethodReply reply) override { *sink_ = std::move(reply); }

 private:
  std::optional<MethodReply>* sink_;
};

// The map is a sequence of pairs, so the entries keep the order given here and a repeated key
// would stay in twice. The list is taken by value so that the values can be moved out of it.
Value Args(std::vector<std::pair<const char*, Value>> entries) {
  Value::Map map;
  for (auto& [key, value] : entries) {
    map.emplace_back(Value(key), std::move(value));
  }
  return Value(std::move(map));
}

// CreateFile refuses a call that lacks one of these four keys, even though the title and dir_path
// have no influence on the reply. The default dir_path differs from the documents folder, so a
// channel that used it would return a path the tests do not expect.
Value CreateArgs(const std::string& file, bool isenc, const std::string& dir_path = "/elsewhere") {
  return Args({{"title", Value("Save the file as:")},
               {"file", Value(file)},
               {"dir_path", Value(dir_path)},
               {"isenc", Value(isenc)}});
}

std::string ToStd(const QString& text) {
  return text.toStdString();
}

// A function that returns a value cannot use the ASSERT macros, so a failed open is recorded as a
// test failure and an empty array is returned. A check for emptiness therefore cannot pass a test
// whose file was unreadable.
QByteArray ReadAll(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "cannot open " << path;
    return {};
  }
  return file.readAll();
}

// A failed ASSERT leaves this helper but not the test that called it; the test is marked as failed
// and carries on. The file is closed when the QFile goes out of scope, so the content is on disk
// before the caller continues.
void WriteFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << ToStd(path);
  ASSERT_EQ(file.write(content), content.size());
}

// A channel whose documents folder is a fresh temporary folder and whose
// printed lines are collected.
class NativeFileChannelTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works with an empty folder
  // path.
  void SetUp() override { ASSERT_TRUE(documents_.isValid()); }

  // The channel lives for this one call, so nothing it holds can carry over to the next. When no
  // reply came, the fallback gives callers something to inspect; since
  // OtherMethodsAreNotImplemented expects exactly that fallback, the check on has_value is what
  // exposes a missing answer there.
  MethodReply Call(const std::string& method, Value arguments) {
    NativeFileChannel channel(
        {.documents_folder = [this] { return ToStd(documents_.path()); }, .output = &printed_});
    std::optional<MethodReply> reply;
    channel.HandleMethodCall(MethodCall{method, std::move(arguments)},
                             std::make_unique<CapturingResult>(&reply));
    EXPECT_TRUE(reply.has_value()) << method << " was not answered";
    return reply.value_or(MethodNotImplemented{});
  }

  std::string InDocuments(const std::string& name) const {
    return ToStd(documents_.path()) + "/" + name;
  }
  // Hidden entries are listed too, so a dot file left behind by a call would also show up in the
  // counts and emptiness checks.
  QStringList DocumentsContent() const {
    return QDir(documents_.path())
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

  QTemporaryDir documents_;
  std::ostringstream printed_;
};

// Both mismatches are recorded without ending the test, and the caller gets an empty text. Its own
// comparison with the expected text then usually fails as well, so the first failure in the log is
// the one to read.
std::string SuccessText(const MethodReply& reply) {
  const auto* success = std::get_if<MethodSuccess>(&reply);
  if (success == nullptr) {
    ADD_FAILURE() << "not a success reply";
    return {};
  }
  const std::string* text = success->result.as_string();
  if (text == nullptr) {
    ADD_FAILURE() << "the result is not a text";
    return {};
  }
  return *text;
}

// The suffix includes its dot: "crypt" has none and stays whole, while ".crypt" is nothing but
// suffix and leaves an empty name. Decrypting "a.crypt.crypt" takes off one suffix and gives
// "a.crypt".
TEST(OutputFileName, AddsOrRemovesTheEncryptedSuffix) {
  struct Case {
    const char* file;
    bool encrypting;
    const char* expected;
  };
  const Case cases[] = {
      {"report.txt", true, "report.txt.crypt"},
      {"report.txt.crypt", false, "report.txt"},
      {"report.txt", false, "report.txt"},
      {"notes", true, "notes.crypt"},
      // Encrypting always appends, even to a name that has the suffix.
      {"report.txt.crypt", true, "report.txt.crypt.crypt"},
      // Only a trailing suffix counts, and only once, and case matters.
      {"report.crypt.txt", false, "report.crypt.txt"},
      {"a.crypt.crypt", false, "a.crypt"},
      {"report.CRYPT", false, "report.CRYPT"},
      {"crypt", false, "crypt"},
      {".crypt", false, ""},
      {"", true, ".crypt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OutputFileName(c.file, c.encrypting), c.expected)
        << c.file << " encrypting=" << c.encrypting;
  }
}

// Trailing and doubled separators are skipped, so "/a/b//" gives "b". A path of separators alone
// gives a single "/" instead of an empty text, which is kept for the empty path. The Cyrillic case
// checks that a name with multibyte characters and spaces comes through whole.
TEST(LastPathComponent, TakesTheLastNonEmptyComponent) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"/a/b/c.txt", "c.txt"},
      {"c.txt", "c.txt"},
      {"a/b", "b"},
      {"a//b", "b"},
      {"/a/b/", "b"},
      {"/a/b//", "b"},
      {"/a.dir/b", "b"},
      {"/", "/"},
      {"///", "/"},
      {"", ""},
      {"/дом/отчёт за год.pdf.crypt", "отчёт за год.pdf.crypt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LastPathComponent(c.path), c.expected) << '"' << c.path << '"';
  }
}

TEST_F(NativeFileChannelTest, CreateFileMakesAnEmptyFileInTheDocumentsFolder) {
  struct Case {
    const char* file;
    bool isenc;
    const char* created;
  };
  const Case cases[] = {
      {"report.txt", true, "report.txt.crypt"},
      {"report.txt.crypt", false, "report.txt"},
      {"notes", false, "notes"},
      {"отчёт.pdf", true, "отчёт.pdf.crypt"},
      // Only a name: a path cannot lead out of the documents folder.
      {"../escape.txt", true, "escape.txt.crypt"},
      {"/tmp/elsewhere/plain.txt", false, "plain.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The stream is shared by the cases, and the comparison below is exact, so the lines of the
    // previous case have to go first.
    printed_.str({});
    const std::string expected = InDocuments(c.created);

    const std::string path = SuccessText(Call("CreateFile", CreateArgs(c.file, c.isenc)));

    EXPECT_EQ(path, expected);
    const QFileInfo info(QString::fromStdString(expected));
    EXPECT_TRUE(info.isFile());
    EXPECT_EQ(info.size(), 0);
    EXPECT_EQ(printed_.str(), "fileURL: " + expected + "\n");
  }
  // This holds because each case creates a different name. A new case whose output name repeats an
  // earlier one would reuse that file and make the count fall short.
  EXPECT_EQ(DocumentsContent().size(), std::size(cases));
}

// An existing file is no error: the reply is the usual path, and the old content is gone.
TEST_F(NativeFileChannelTest, CreateFileEmptiesAnExistingFile) {
  WriteFile(QString::fromStdString(InDocuments("report.txt")), "old content");

  EXPECT_EQ(SuccessText(Call("CreateFile", CreateArgs("report.txt", false))),
            InDocuments("report.txt"));

  EXPECT_TRUE(ReadAll(InDocuments("report.txt")).isEmpty());
}

// The file for a decrypted output is the owner's alone, whatever the umask;
// one for an encrypted output gets the usual mode.
TEST_F(NativeFileChannelTest, CreateFileMakesTheDecryptedFileOwnerOnly) {
  // With this umask an ordinary creation with mode 0666 ends up as 0644, so the two expected modes
  // differ and the result does not depend on the environment of the test run. The umask belongs to
  // the whole process, hence the saved value.
  const mode_t saved = ::umask(022);
  for (const bool isenc : {false, true}) {
    SCOPED_TRACE(isenc ? "encrypted" : "decrypted");
    // The two rounds create different files, mode.txt and mode.txt.crypt, so the second does not
    // inherit the mode of the first.
    const std::string path = SuccessText(Call("CreateFile", CreateArgs("mode.txt", isenc)));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask keeps the permission bits along with the set-id and sticky bits, and drops the file
    // type that st_mode also holds.
    EXPECT_EQ(info.st_mode & 07777, isenc ? 0644u : 0600u);
  }
  ::umask(saved);
}

// A FIFO of the output's name is neither waited for nor replaced: the call
// is answered at once and the FIFO stays.
TEST_F(NativeFileChannelTest, CreateFileLeavesAFifoAlone) {
  const std::string fifo = InDocuments("report.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The flag is polled from this thread while the call runs, so it is atomic. The path needs no
  // such care: it is read after the join, when the other thread has finished with it.
  std::atomic<bool> answered{false};
  std::string path;
  // Opening a FIFO for writing blocks until a reader appears. The call runs in a thread of its own
  // so that such a wait becomes a failed check after five seconds and not a test that hangs.
  std::thread call([&] {
    path = SuccessText(Call("CreateFile", CreateArgs("report.txt", false)));
    answered = true;
  });
  const QDeadlineTimer deadline(5000);
  while (!answered && !deadline.hasExpired()) {
    QThread::msleep(10);
  }
  EXPECT_TRUE(answered) << "the call waits for a reader of the FIFO";
  if (!answered) {
    // A reader lets the waiting open go on, so the thread can end.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    call.join();
    ::close(reader);
  } else {
    call.join();
  }
  // The path is returned although no regular file was made, as in the case where the documents
  // folder cannot hold one.
  EXPECT_EQ(path, fifo);
  struct stat info {};
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// The given folder is a real, writable one, so its staying empty shows that the argument was
// ignored and not merely unusable.
TEST_F(NativeFileChannelTest, CreateFileIgnoresTheFolderItIsGiven) {
  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());

  const std::string path =
      SuccessText(Call("CreateFile", CreateArgs("report.txt", true, ToStd(other.path()))));

  EXPECT_EQ(path, InDocuments("report.txt.crypt"));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(path)));
  EXPECT_TRUE(QDir(other.path()).isEmpty());
}

// The fixture's Call points at a folder that already exists, so this test builds its own channel
// on a subfolder that is not there until the call makes it.
TEST_F(NativeFileChannelTest, CreateFileMakesAMissingDocumentsFolder) {
  const QString folder = documents_.filePath("Documents");
  NativeFileChannel channel(
      {.documents_folder = [&] { return ToStd(folder); }, .output = &printed_});
  std::optional<MethodReply> reply;

  channel.HandleMethodCall(MethodCall{"CreateFile", CreateArgs("a.bin", true)},
                           std::make_unique<CapturingResult>(&reply));

  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(SuccessText(*reply), ToStd(folder) + "/a.bin.crypt");
  EXPECT_TRUE(QFileInfo(folder + "/a.bin.crypt").isFile());
}

// A success reply gives the path the file would have and is no proof that the file exists; a
// caller has to find that out when it opens the path. The blocker's content is read back to show
// that it was not overwritten.
TEST_F(NativeFileChannelTest, CreateFileRepliesThePathEvenWhenItCannotCreateTheFile) {
  // The documents folder is an ordinary file, so nothing can be made in it.
  const QString blocker = documents_.filePath("not-a-folder");
  WriteFile(blocker, "x");
  NativeFileChannel channel(
      {.documents_folder = [&] { return ToStd(blocker); }, .output = &printed_});
  std::optional<MethodReply> reply;

  channel.HandleMethodCall(MethodCall{"CreateFile", CreateArgs("report.txt", true)},
                           std::make_unique<CapturingResult>(&reply));

  const std::string expected = ToStd(blocker) + "/report.txt.crypt";
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(SuccessText(*reply), expected);
  EXPECT_EQ(printed_.str(), "fileURL: " + expected + "\n");
  EXPECT_EQ(ReadAll(ToStd(blocker)), "x");
}

// The folder ends in "/" here, and the expected path still has one separator before "x", so the
// join must not add a second.
TEST_F(NativeFileChannelTest, CreateFileJoinsAFolderWithATrailingSeparator) {
  const QString folder = documents_.path() + "/";
  NativeFileChannel channel(
      {.documents_folder = [&] { return ToStd(folder); }, .output = &printed_});
  std::optional<MethodReply> reply;

  channel.HandleMethodCall(MethodCall{"CreateFile", CreateArgs("x", false)},
                           std::make_unique<CapturingResult>(&reply));

  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(SuccessText(*reply), InDocuments("x"));
}

// An isenc of the wrong kind, the number 7, is accepted here, while CreateFile refuses it. The
// method works on the text of the path alone: the files named do not exist in the documents
// folder, and none is created.
TEST_F(NativeFileChannelTest, GetFileNameRepliesAndPrintsTheLastComponent) {
  struct Case {
    const char* label;
    Value arguments;
    const char* expected;
  };
  const Case cases[] = {
      {"with isenc", Args({{"file", Value("/a/b/c.txt")}, {"isenc", Value(true)}}), "c.txt"},
      {"isenc is not read",
       Args({{"file", Value("/a/b/c.txt")}, {"isenc", Value(std::int32_t{7})}}), "c.txt"},
      {"without isenc", Args({{"file", Value("/docs/report.pdf.crypt")}}), "report.pdf.crypt"},
      {"a plain name", Args({{"file", Value("notes")}}), "notes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    printed_.str({});

    EXPECT_EQ(SuccessText(Call("GetFileName", c.arguments)), c.expected);

    EXPECT_EQ(printed_.str(), std::string("fileName: ") + c.expected + "\n");
  }
  EXPECT_TRUE(DocumentsContent().isEmpty());
}

// When the arguments are absent or are not a map, the error names title for CreateFile and file
// for GetFileName. A refused call has no side effects: nothing is printed and no file appears.
TEST_F(NativeFileChannelTest, ArgumentsMissingOrOfAnotherKindAreAnErrorNamingTheKey) {
  const Value full = CreateArgs("report.txt", true);
  // `full` with one key left out or replaced.
  const auto without = [&](const char* key) {
    Value::Map map;
    for (const auto& entry : *full.as_map()) {
      if (*entry.first.as_string() != key) {
        map.push_back(entry);
      }
    }
    return Value(std::move(map));
  };
  // The entry is replaced in place, so the order of the keys stays the same. A key that CreateArgs
  // does not set would leave the map unchanged.
  const auto with = [&](const char* key, Value value) {
    Value::Map map = *full.as_map();
    for (auto& entry : map) {
      if (*entry.first.as_string() == key) {
        entry.second = value;
      }
    }
    return Value(std::move(map));
  };
  struct Case {
    const char* method;
    Value arguments;
    const char* key;
  };
  const Case cases[] = {
      {"CreateFile", Value(), "title"},
      {"CreateFile", Value(Value::List{Value("report.txt")}), "title"},
      {"CreateFile", without("title"), "title"},
      {"CreateFile", with("title", Value(std::int32_t{1})), "title"},
      {"CreateFile", without("file"), "file"},
      {"CreateFile", with("file", Value(Value::Bytes{'a'})), "file"},
      {"CreateFile", with("file", Value()), "file"},
      {"CreateFile", without("dir_path"), "dir_path"},
      {"CreateFile", with("dir_path", Value(false)), "dir_path"},
      {"CreateFile", without("isenc"), "isenc"},
      {"CreateFile", with("isenc", Value("true")), "isenc"},
      {"CreateFile", with("isenc", Value(std::int32_t{1})), "isenc"},
      {"GetFileName", Value(), "file"},
      {"GetFileName", Args({{"isenc", Value(true)}}), "file"},
      {"GetFileName", Args({{"file", Value(std::int64_t{1} << 40)}}), "file"},
      // Keys are texts: a byte-array key that spells the name does not count.
      {"GetFileName", Value(Value::Map{{Value(Value::Bytes{'f', 'i', 'l', 'e'}), Value("/a/b")}}),
       "file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.key);
    printed_.str({});

    const MethodReply reply = Call(c.method, c.arguments);

    const auto* error = std::get_if<MethodError>(&reply);
    // The pointer is used right below, so the test ends here if the reply is of another kind. The
    // trace above tells which case it was.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, kBadArgumentCode);
    EXPECT_EQ(error->details, Value(c.key));
    ASSERT_TRUE(error->message.has_value());
    // The key is searched for with its quotes, so a message that merely contains the word, such as
    // "file" in running text, does not count.
    EXPECT_NE(error->message->find(std::string("\"") + c.key + "\""), std::string::npos)
        << *error->message;
    EXPECT_EQ(printed_.str(), "");
  }
  EXPECT_TRUE(DocumentsContent().isEmpty());
}

// The arguments would be valid for CreateFile, so the name alone decides. Names are matched
// exactly: other capitals or a trailing space make an unknown method.
TEST_F(NativeFileChannelTest, OtherMethodsAreNotImplemented) {
  for (const char* method :
       {"", "createFile", "GetFilename", "CreateFile ", "GetError", "EncryptFile"}) {
    SCOPED_TRACE(method);

    const MethodReply reply = Call(method, CreateArgs("report.txt", true));

    EXPECT_TRUE(std::holds_alternative<MethodNotImplemented>(reply));
  }
  EXPECT_EQ(printed_.str(), "");
  EXPECT_TRUE(DocumentsContent().isEmpty());
}

// Each text is checked encoded and then decoded back. An unescaped "&" would start a second query
// item and cut the body short, and a plain "+" may be read as a space, so "d+e" becomes "d%2Be".
// Cyrillic letters are escaped as UTF-8, two bytes each, so "Привет" gives twelve escapes.
TEST(MailBodyUrl, CarriesTheWholeTextAsTheBody) {
  struct Case {
    const char* text;
    const char* encoded;
  };
  const Case cases[] = {
      {"abc", "mailto:?body=abc"},
      // The query's own delimiters and line breaks stay part of the body.
      {"a b&c=d+e\r\nf", "mailto:?body=a%20b%26c%3Dd%2Be%0D%0Af"},
      {"x?y#z%", "mailto:?body=x%3Fy%23z%25"},
      {"Привет", "mailto:?body=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82"},
      {"3A0F 1B", "mailto:?body=3A0F%201B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const QUrl url = MailBodyUrl(c.text);

    EXPECT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), "mailto");
    EXPECT_TRUE(url.path().isEmpty());
    EXPECT_EQ(url.toString(QUrl::FullyEncoded).toStdString(), c.encoded);
    EXPECT_EQ(QUrlQuery(url).queryItemValue("body", QUrl::FullyDecoded).toStdString(), c.text);
  }
}

// A channel whose opener records what it was asked to open and where.
class RecordingOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

  MethodReply CallMethod(const std::string& method, Value arguments, bool with_opener) {
    NativeFileChannel::Options options{.documents_folder = [this] { return ToStd(folder_.path()); },
                                       .output = &printed_};
    if (with_opener) {
      // The channel is gone when CallMethod returns, yet this function runs later from the event
      // queue, so the queued work must not depend on the channel. It does write to the fixture,
      // which is why tests that may have queued an opening run the queue before they end.
      options.open_url = [this](const QUrl& url) {
        opened_.push_back(url);
        opened_on_ = QThread::currentThread();
      };
    }
    NativeFileChannel channel(std::move(options));
    std::optional<MethodReply> reply;
    channel.HandleMethodCall(MethodCall{method, std::move(arguments)},
                             std::make_unique<CapturingResult>(&reply));
    EXPECT_TRUE(reply.has_value());
    return reply.value_or(MethodNotImplemented{});
  }

  // Runs the queued work of the main thread.
  static void RunQueued() {
    // Both calls serve the calling thread, so this belongs on the main thread. Neither waits for
    // work that is still to come; the opening must have been queued before.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
  }

  QTemporaryDir folder_;
  std::ostringstream printed_;
  std::vector<QUrl> opened_;
  // Null until the opener has run, so a test can tell "not opened" from "opened on the wrong
  // thread".
  QThread* opened_on_ = nullptr;
};

class ShareResultTest : public RecordingOpenerTest {
 protected:
  MethodReply Call(Value arguments, bool with_opener = true) {
    return CallMethod("shareResult", std::move(arguments), with_opener);
  }
};

class ViewFileTest : public RecordingOpenerTest {
 protected:
  MethodReply Call(Value arguments, bool with_opener = true) {
    return CallMethod("ViewFile", std::move(arguments), with_opener);
  }
};

TEST_F(ShareResultTest, ATextOpensAMailWithItAsTheBody) {
  const std::string text = "3A0F Привет & до свидания\r\n";

  const MethodReply reply = Call(Args({{"mes", Value(text)}}));

  // True means that the opening was accepted and queued. The reply exists before the opener has
  // run, so it cannot tell whether a mail program really came up.
  EXPECT_EQ(reply, MethodReply(MethodSuccess{Value(true)}));
  // Handed over, not opened inside the call.
  EXPECT_TRUE(opened_.empty());
  RunQueued();
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], MailBodyUrl(text));
  EXPECT_EQ(opened_on_, QCoreApplication::instance()->thread());
  // A user's message is never printed.
  EXPECT_EQ(printed_.str(), "");
}

// What is opened is the folder that contains the file, not the file itself.
TEST_F(ShareResultTest, AFileOpensItsFolder) {
  const QString file = folder_.filePath("report.txt.crypt");
  WriteFile(file, "x");

  const MethodReply reply = Call(Args({{"file", Value(ToStd(file))}}));

  EXPECT_EQ(reply, MethodReply(MethodSuccess{Value(true)}));
  RunQueued();
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], QUrl::fromLocalFile(folder_.path()));
  EXPECT_EQ(printed_.str(), "");
}

// The two codes separate a bad request from one the host cannot meet: a missing, empty or wrongly
// typed value is a bad argument, while a missing opener or folder makes sharing unavailable. When
// both keys are given, a faulty file is reported even though mes is usable; with neither, the
// error names mes.
TEST_F(ShareResultTest, WhatTheHostCannotShareIsAnErrorReply) {
  struct Case {
    const char* label;
    Value arguments;
    bool with_opener;
    std::string_view code;
    const char* key;
  };
  const std::string missing_folder = ToStd(folder_.filePath("gone/report.txt"));
  const Case cases[] = {
      {"no opener for a text", Args({{"mes", Value("abc")}}), false, kShareUnavailableCode, "mes"},
      {"no opener for a file", Args({{"file", Value(ToStd(folder_.path()) + "/a")}}), false,
       kShareUnavailableCode, "file"},
      {"an empty text", Args({{"mes", Value("")}}), true, kBadArgumentCode, "mes"},
      {"an empty path", Args({{"file", Value("")}}), true, kBadArgumentCode, "file"},
      {"a folder that does not exist", Args({{"file", Value(missing_folder)}}), true,
       kShareUnavailableCode, "file"},
      {"neither key", Args({}), true, kBadArgumentCode, "mes"},
      {"no arguments at all", Value(), true, kBadArgumentCode, "mes"},
      {"a text of another kind", Args({{"mes", Value(std::int32_t{7})}}), true, kBadArgumentCode,
       "mes"},
      {"a path of another kind", Args({{"file", Value(true)}, {"mes", Value("abc")}}), true,
       kBadArgumentCode, "file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);

    const MethodReply reply = Call(c.arguments, c.with_opener);

    const auto* error = std::get_if<MethodError>(&reply);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, c.code);
    EXPECT_EQ(error->details, Value(c.key));
    EXPECT_TRUE(error->message.has_value());
  }
  // An opening queued by mistake would stay unseen until the events run, so the queue is emptied
  // before the check.
  RunQueued();
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(printed_.str(), "");
}

TEST_F(ViewFileTest, AnExistingFileIsOpenedOnTheMainThread) {
  const QString name = QStringLiteral("отчёт за год.pdf.crypt");
  const QString file = folder_.filePath(name);
  WriteFile(file, "x");
  const QString relative = QDir::current().relativeFilePath(file);
  // Qt returns an absolute path when it cannot express one relative to the current folder, for
  // example across drives. The relative case would then test nothing new, so the test stops.
  ASSERT_TRUE(QDir::isRelativePath(relative)) << ToStd(relative);
  // However the path names the file, its absolute path is opened.
  for (const QString& path : {file, relative, folder_.path() + "/./" + name}) {
    SCOPED_TRACE(ToStd(path));
    // The records are cleared for each path, so that a case cannot pass on what the previous one
    // opened.
    opened_.clear();
    opened_on_ = nullptr;

    const MethodReply reply = Call(Args({{"file", Value(ToStd(path))}}));

    EXPECT_EQ(reply, MethodReply(MethodSuccess{Value(true)}));
    // Handed over, not opened inside the call.
    EXPECT_TRUE(opened_.empty());
    RunQueued();
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], QUrl::fromLocalFile(file));
    EXPECT_EQ(opened_on_, QCoreApplication::instance()->thread());
  }
  EXPECT_EQ(printed_.str(), "");
}

// A folder exists but is not a regular file, so it gets the same code as a path that leads
// nowhere. A text under mes does not stand in for the missing file key.
TEST_F(ViewFileTest, WhatIsNotAnExistingRegularFileIsAnErrorReply) {
  struct Case {
    const char* label;
    Value arguments;
    std::string_view code;
  };
  const Case cases[] = {
      {"no arguments at all", Value(), kBadArgumentCode},
      {"no path", Args({{"mes", Value(ToStd(folder_.path()))}}), kBadArgumentCode},
      {"a path of another kind", Args({{"file", Value(Value::Bytes{'/', 'a'})}}), kBadArgumentCode},
      {"an empty path", Args({{"file", Value("")}}), kBadArgumentCode},
      {"a file that does not exist", Args({{"file", Value(ToStd(folder_.filePath("gone.txt")))}}),
       kViewUnavailableCode},
      {"a folder", Args({{"file", Value(ToStd(folder_.path()))}}), kViewUnavailableCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);

    const MethodReply reply = Call(c.arguments);

    const auto* error = std::get_if<MethodError>(&reply);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, c.code);
    EXPECT_EQ(error->details, Value("file"));
    ASSERT_TRUE(error->message.has_value());
    // The message must not repeat the user's path; the details name just the key.
    EXPECT_EQ(error->message->find(ToStd(folder_.path())), std::string::npos) << *error->message;
  }
  RunQueued();
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(printed_.str(), "");
}

TEST_F(ViewFileTest, WithoutAnOpenerIsAnErrorReply) {
  // The file exists and is a regular one, so the missing opener is the one reason left for the
  // error.
  const QString file = folder_.filePath("report.txt");
  WriteFile(file, "x");

  const MethodReply reply = Call(Args({{"file", Value(ToStd(file))}}), /*with_opener=*/false);

  const auto* error = std::get_if<MethodError>(&reply);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, kViewUnavailableCode);
  EXPECT_EQ(error->details, Value("file"));
  EXPECT_EQ(printed_.str(), "");
}

// As the application calls it: the handler on the platform thread hands the
// opening to the main thread.
TEST(ShareResultOnPlatformMessenger, OpensOnTheMainThread) {
  // These are declared before the messenger and therefore destroyed after it, since the opener
  // writes to them through references.
  QThread* opened_on = nullptr;
  std::vector<QUrl> opened;
  channel::qt::PlatformMessenger messenger;
  channel::qt::PlatformPluginRegistrar registrar(messenger);
  NativeFileChannel::RegisterWithRegistrar(&registrar, {.open_url = [&](const QUrl& url) {
                                                          opened.push_back(url);
                                                          opened_on = QThread::currentThread();
                                                        }});
  std::optional<MethodReply> reply;

  // This MethodChannel is a temporary that ends with the statement, so a reply arriving later has
  // to reach the callback without it.
  channel::MethodChannel(&messenger, std::string(kNativeChannelName))
      .InvokeMethod("shareResult", Args({{"mes", Value("abc")}}),
                    [&](MethodReply answer) { reply = std::move(answer); });
  const QDeadlineTimer deadline(10000);
  // The reply and the opening are separate events, so the loop waits for both in whichever order
  // they come. The limit of 50 ms per round keeps the deadline in view.
  while ((!reply || opened.empty()) && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }

  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, MethodReply(MethodSuccess{Value(true)}));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded), "mailto:?body=abc");
  EXPECT_EQ(opened_on, QCoreApplication::instance()->thread());
  // Together with the check above this shows a real change of thread: the opener did not run where
  // the messenger handles its calls.
  EXPECT_NE(opened_on, messenger.platform_thread());
}

TEST(NativeFileChannelDefaults, PrintsToStandardOutput) {
  NativeFileChannel channel;
  std::optional<MethodReply> reply;

  // The capture redirects the output of the whole process, so it is ended before the first check;
  // otherwise a failure message would land in the captured text.
  testing::internal::CaptureStdout();
  channel.HandleMethodCall(MethodCall{"GetFileName", Args({{"file", Value("/x/y.crypt")}})},
                           std::make_unique<CapturingResult>(&reply));
  const std::string printed = testing::internal::GetCapturedStdout();

  EXPECT_EQ(printed, "fileName: y.crypt\n");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(SuccessText(*reply), "y.crypt");
}

// Points the platform's idea of the user's folders at a temporary home for
// the life of the object, and puts the old values back afterwards.
class TemporaryHome {
 public:
  // The old values are read while the members are initialized, before the body overwrites them.
  // The environment is shared by the whole process, so the object must outlive whatever should see
  // the temporary home.
  TemporaryHome() : old_home_(qgetenv("HOME")), old_config_(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("HOME", home_.path().toUtf8());
    // No user-dirs.dirs here, so the documents folder is the default one.
    qputenv("XDG_CONFIG_HOME", home_.filePath("config").toUtf8());
  }
  ~TemporaryHome() {
    qputenv("HOME", old_home_);
    // A null array means the variable was not set at all, so it is removed again; setting it to an
    // empty text would not restore the old state.
    if (old_config_.isNull()) {
      qunsetenv("XDG_CONFIG_HOME");
    } else {
      qputenv("XDG_CONFIG_HOME", old_config_);
    }
  }
  QString path() const { return home_.path(); }
  bool isValid() const { return home_.isValid(); }

 private:
  QTemporaryDir home_;
  QByteArray old_home_;
  QByteArray old_config_;
};

#if defined(Q_OS_LINUX)
TEST(NativeFileChannelDefaults, CreatesFilesInTheUsersDocumentsFolder) {
  TemporaryHome home;
  ASSERT_TRUE(home.isValid());
  const std::string documents = ToStd(home.path()) + "/Documents";
  // This has to be fatal and come before the channel is used: if the default were some other
  // folder, the call below would create a file in the user's real documents.
  ASSERT_EQ(DefaultDocumentsFolder(), documents);
  std::ostringstream printed;
  // A null folder function selects the default folder. The temporary home starts out empty, so the
  // call also has to make its Documents folder.
  NativeFileChannel channel({.documents_folder = nullptr, .output = &printed});
  std::optional<MethodReply> reply;

  channel.HandleMethodCall(MethodCall{"CreateFile", CreateArgs("report.txt", true)},
                           std::make_unique<CapturingResult>(&reply));

  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(SuccessText(*reply), documents + "/report.txt.crypt");
  EXPECT_TRUE(QFileInfo(QString::fromStdString(documents + "/report.txt.crypt")).isFile());
  EXPECT_EQ(printed.str(), "fileURL: " + documents + "/report.txt.crypt\n");
}
#endif

}  // namespace
}  // namespace kelvo::host
