// The native file channel as the application reaches it: encoded calls over
// a messenger, on the channel named for it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <variant>

#include "channel/binary_messenger.h"
#include "channel/method_channel.h"
#include "channel/plugin_registrar.h"
#include "channel/qt/platform_messenger.h"
#include "host/native_file_channel.h"

namespace kelvo::host {
namespace {

using channel::BinaryMessenger;
using channel::Message;
using channel::MethodError;
using channel::MethodNotImplemented;
using channel::MethodReply;
using channel::MethodSuccess;
using channel::Value;

// Delivers each message to the channel's handler at once, on the calling
// thread; a channel without one gets the empty reply.
class DirectMessenger : public BinaryMessenger, public channel::PluginRegistrar {
 public:
  // An empty handler erases the entry instead of storing it, so handler_count() counts only
  // channels that can answer and Send never invokes an empty function.
  void SetHandler(const std::string& name, Handler handler) override {
    if (handler) {
      handlers_[name] = std::move(handler);
    } else {
      handlers_.erase(name);
    }
  }
  void Send(const std::string& name, Message message, Reply on_reply) override {
    const auto found = handlers_.find(name);
    if (found == handlers_.end()) {
      // The method channel reads an empty reply as not implemented, which is what
      // OtherChannelsAreNotAnswered relies on.
      on_reply({});
      return;
    }
    found->second(std::move(message), std::move(on_reply));
  }
  BinaryMessenger* messenger() override { return this; }

  std::size_t handler_count() const { return handlers_.size(); }

 private:
  std::map<std::string, Handler> handlers_;
};

class NativeFileChannelRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(documents_.isValid());
    // The callback and the stream pointer refer to members of the fixture. messenger_ is declared
    // after them and so is destroyed first, together with the handlers it holds.
    NativeFileChannel::RegisterWithRegistrar(
        &messenger_, {.documents_folder = [this] { return documents_.path().toStdString(); },
                      .output = &printed_});
  }

  // Calls `method` over the messenger on `channel_name`; the reply arrives
  // before Send returns.
  MethodReply Invoke(const std::string& channel_name, const std::string& method, Value arguments) {
    // The callback writes to this local by reference, which works because the messenger delivers
    // within the call. If no reply came, the fallback error with the code "test" matches no
    // expected reply, so the caller's comparison fails too.
    std::optional<MethodReply> reply;
    channel::MethodChannel(&messenger_, channel_name)
        .InvokeMethod(method, std::move(arguments),
                      [&](MethodReply answer) { reply = std::move(answer); });
    EXPECT_TRUE(reply.has_value()) << method << " was not answered";
    return reply.value_or(MethodError{"test", "no reply", Value()});
  }

  QTemporaryDir documents_;
  std::ostringstream printed_;
  DirectMessenger messenger_;
};

// Elements of an initializer list are const, so each value is copied here and cannot be moved.
Value Args(std::initializer_list<std::pair<const char*, Value>> entries) {
  Value::Map map;
  for (const auto& [key, value] : entries) {
    map.emplace_back(Value(key), value);
  }
  return Value(std::move(map));
}

TEST_F(NativeFileChannelRegistrationTest, InstallsOneHandlerOnTheNativeChannel) {
  EXPECT_EQ(messenger_.handler_count(), 1u);
  EXPECT_TRUE(std::string_view(kNativeChannelName).ends_with("/native"));
}

TEST_F(NativeFileChannelRegistrationTest, AnswersEncodedCalls) {
  // The calls below pass "/tmp" as dir_path, yet the file is expected in the documents folder:
  // "report.txt" with isenc true becomes "report.txt.crypt" there.
  const std::string created = documents_.path().toStdString() + "/report.txt.crypt";
  struct Case {
    const char* method;
    Value arguments;
    MethodReply expected;
  };
  // The order of the rows matters: the second names the file the first one creates, and the
  // printed lines add up over the whole table.
  const Case cases[] = {
      {"CreateFile",
       Args({{"title", Value("t")},
             {"file", Value("report.txt")},
             {"dir_path", Value("/tmp")},
             {"isenc", Value(true)}}),
       MethodSuccess{Value(created)}},
      {"GetFileName", Args({{"file", Value(created)}, {"isenc", Value(true)}}),
       MethodSuccess{Value("report.txt.crypt")}},
      {"GetFileName", Args({}),
       MethodError{std::string(kBadArgumentCode), "missing argument \"file\"", Value("file")}},
      {"ReadNote", Args({}), MethodNotImplemented{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(Invoke(std::string(kNativeChannelName), c.method, c.arguments), c.expected);
  }
  EXPECT_TRUE(QFileInfo(QString::fromStdString(created)).isFile());
  // Only the two successful calls print, one line each. The call without "file" and the unknown
  // method leave no output.
  EXPECT_EQ(printed_.str(), "fileURL: " + created + "\nfileName: report.txt.crypt\n");
}

TEST_F(NativeFileChannelRegistrationTest, OtherChannelsAreNotAnswered) {
  // These arguments are valid for GetFileName, so a call that did reach the handler would succeed
  // and print "fileName: c.txt".
  const Value arguments = Args({{"file", Value("/a/b/c.txt")}});
  // The names are near misses: another last part, a trailing slash, the last part alone and
  // nothing at all. The channel name has to match exactly.
  for (const char* name : {"kelvo.cipher/plugin", "kelvo.cipher/native/", "native", ""}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(
        std::holds_alternative<MethodNotImplemented>(Invoke(name, "GetFileName", arguments)));
  }
  EXPECT_EQ(printed_.str(), "");
}

// The messenger of the application: the handler runs on the platform
// thread and the reply comes back to this thread's event loop.
TEST(NativeFileChannelOnPlatformMessenger, AnswersOnThePlatformThread) {
  QTemporaryDir documents;
  ASSERT_TRUE(documents.isValid());
  std::ostringstream printed;
  // Written on the platform thread by the folder callback and read here only after the reply has
  // arrived. It stays null if the callback never runs.
  QThread* handled_on = nullptr;
  channel::qt::PlatformMessenger messenger;
  channel::qt::PlatformPluginRegistrar registrar(messenger);
  NativeFileChannel::RegisterWithRegistrar(&registrar, {.documents_folder =
                                                            [&] {
                                                              handled_on = QThread::currentThread();
                                                              return documents.path().toStdString();
                                                            },
                                                        .output = &printed});
  std::optional<MethodReply> reply;

  channel::MethodChannel(&messenger, std::string(kNativeChannelName))
      .InvokeMethod("CreateFile",
                    Args({{"title", Value("t")},
                          {"file", Value("data.bin.crypt")},
                          {"dir_path", Value("")},
                          {"isenc", Value(false)}}),
                    [&](MethodReply answer) { reply = std::move(answer); });
  // The reply needs this thread's events to be processed, so blocking here would keep it from
  // arriving. The ten-second limit turns a lost reply into a failed assertion instead of a hang.
  const QDeadlineTimer deadline(10000);
  while (!reply && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }

  ASSERT_TRUE(reply.has_value());
  // With isenc false the suffix is taken off, so "data.bin.crypt" gives "data.bin".
  const std::string expected = documents.path().toStdString() + "/data.bin";
  EXPECT_EQ(*reply, MethodReply(MethodSuccess{Value(expected)}));
  EXPECT_EQ(handled_on, messenger.platform_thread());
  EXPECT_TRUE(QFileInfo(QString::fromStdString(expected)).isFile());
  EXPECT_EQ(printed.str(), "fileURL: " + expected + "\n");
}

}  // namespace
}  // namespace kelvo::host
