#include "host/native_file_channel.h"

#include "channel/method_channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QStandardPaths>
#include <QString>
#include <QUrl>
#include <cerrno>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>

namespace kelvo::host {
namespace {

using channel::MethodResult;
using channel::Value;

// Answers the call with the bad-argument error for `key`; the key also
// travels as the error's details so a caller can tell which one it was.
void RejectArgument(MethodResult& result, std::string_view key, std::string message) {
  result.Error(std::string(kBadArgumentCode), std::move(message), Value(key));
}

// The text under `key`, or nullptr after answering with an error.
const std::string* RequireText(const Value& arguments, std::string_view key, MethodResult& result) {
  const Value* value = arguments.find(key);
  if (value == nullptr) {
    RejectArgument(result, key, "missing argument \"" + std::string(key) + "\"");
    return nullptr;
  }
  const std::string* text = value->as_string();
  if (text == nullptr) {
    RejectArgument(result, key,
                   "argument \"" + std::string(key) + "\" must be a text, not " +
                       std::string(channel::KindName(value->kind())));
  }
  return text;
}

// The flag under `key`, or nothing after answering with an error.
std::optional<bool> RequireFlag(const Value& arguments, std::string_view key,
                                MethodResult& result) {
  const Value* value = arguments.find(key);
  if (value == nullptr) {
    RejectArgument(result, key, "missing argument \"" + std::string(key) + "\"");
    return std::nullopt;
  }
  const bool* flag = value->as_bool();
  if (flag == nullptr) {
    RejectArgument(result, key,
                   "argument \"" + std::string(key) + "\" must be a flag, not " +
                       std::string(channel::KindName(value->kind())));
    return std::nullopt;
  }
  return *flag;
}

// `folder` joined with `name` by exactly one separator.
std::string JoinPath(std::string folder, std::string_view name) {
  while (folder.size() > 1 && folder.back() == '/') {
    folder.pop_back();
  }
  if (folder.empty() || folder.back() != '/') {
    folder.push_back('/');
  }
  folder.append(name);
  return folder;
}

// Creates an empty file at `path`, or empties the regular file there. The
// open does not wait and nothing but a regular file is emptied: a FIFO, a
// device or a socket of that name is left as it is (the caller's write to
// it then fails). A decrypted file is created owner-only (`mode` 0600).
void CreateEmptyRegularFile(const std::string& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) {
    return;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    while (::ftruncate(fd, 0) != 0 && errno == EINTR) {
    }
  }
  ::close(fd);
}

}  // namespace

QUrl MailBodyUrl(std::string_view text) {
  const QByteArray body =
      QUrl::toPercentEncoding(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  QUrl url(QStringLiteral("mailto:"));
  url.setQuery(QStringLiteral("body=") + QString::fromLatin1(body), QUrl::StrictMode);
  return url;
}

std::string DefaultDocumentsFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty()) {
    folder = QDir::homePath();
  }
  return folder.toStdString();
}

std::string LastPathComponent(std::string_view path) {
  if (path.empty()) {
    return {};
  }
  const std::size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) {
    return "/";
  }
  const std::string_view trimmed = path.substr(0, end + 1);
  const std::size_t slash = trimmed.rfind('/');
  return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

std::string OutputFileName(std::string_view file, bool encrypting) {
  std::string name(file);
  if (encrypting) {
    name.append(kEncryptedSuffix);
  } else if (name.ends_with(kEncryptedSuffix)) {
    name.resize(name.size() - kEncryptedSuffix.size());
  }
  return name;
}

NativeFileChannel::NativeFileChannel() : NativeFileChannel(Options{}) {}

NativeFileChannel::NativeFileChannel(Options options) : options_(std::move(options)) {
  if (!options_.documents_folder) {
    options_.documents_folder = DefaultDocumentsFolder;
  }
  if (options_.output == nullptr) {
    options_.output = &std::cout;
  }
}

void NativeFileChannel::RegisterWithRegistrar(channel::PluginRegistrar* registrar) {
  RegisterWithRegistrar(registrar, Options{});
}

void NativeFileChannel::RegisterWithRegistrar(channel::PluginRegistrar* registrar,
                                              Options options) {
  // The messenger keeps the handler and the handler keeps the one channel
  // object, so both live as long as the messenger does.
  auto native = std::make_shared<const NativeFileChannel>(std::move(options));
  const channel::MethodChannel method_channel(registrar->messenger(),
                                              std::string(kNativeChannelName));
  method_channel.SetMethodCallHandler(
      [native](const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> result) {
        native->HandleMethodCall(call, std::move(result));
      });
}

void NativeFileChannel::HandleMethodCall(const channel::MethodCall& call,
                                         std::unique_ptr<channel::MethodResult> result) const {
  if (!result) {
    return;
  }
  if (call.method == "CreateFile") {
    CreateFile(call.arguments, *result);
  } else if (call.method == "GetFileName") {
    GetFileName(call.arguments, *result);
  } else if (call.method == "shareResult") {
    ShareResult(call.arguments, *result);
  } else if (call.method == "ViewFile") {
    ViewFile(call.arguments, *result);
  } else {
    result->NotImplemented();
  }
}

void NativeFileChannel::CreateFile(const Value& arguments, MethodResult& result) const {
  // All four keys must be there with their kinds, though only two are used.
  if (RequireText(arguments, "title", result) == nullptr) {
    return;
  }
  const std::string* file = RequireText(arguments, "file", result);
  if (file == nullptr || RequireText(arguments, "dir_path", result) == nullptr) {
    return;
  }
  const std::optional<bool> encrypting = RequireFlag(arguments, "isenc", result);
  if (!encrypting) {
    return;
  }

  // The file always goes to the documents folder, whatever "dir_path" says;
  // only the last component of "file" is used, so that a name holding "../"
  // or a whole path cannot create or empty a file anywhere else.
  const std::string folder = options_.documents_folder();
  const std::string path = JoinPath(folder, OutputFileName(LastPathComponent(*file), *encrypting));
  PrintLine("fileURL: ", path);

  // Neither step is checked: the caller finds out when it writes to the
  // file. The folder is made first so that a fresh account, which may not
  // have one yet, still gets its file.
  QDir().mkpath(QString::fromStdString(folder));
  CreateEmptyRegularFile(path, *encrypting ? 0666 : 0600);
  result.Success(Value(path));
}

void NativeFileChannel::GetFileName(const Value& arguments, MethodResult& result) const {
  // "isenc" also arrives but is not read.
  const std::string* file = RequireText(arguments, "file", result);
  if (file == nullptr) {
    return;
  }
  const std::string name = LastPathComponent(*file);
  PrintLine("fileName: ", name);
  result.Success(Value(name));
}

void NativeFileChannel::ShareResult(const Value& arguments, MethodResult& result) const {
  // A file when "file" is there, else a text under "mes".
  const bool is_file = arguments.find("file") != nullptr;
  const std::string_view key = is_file ? "file" : "mes";
  const std::string* subject = RequireText(arguments, key, result);
  if (subject == nullptr) {
    return;
  }
  if (subject->empty()) {
    RejectArgument(result, key, "argument \"" + std::string(key) + "\" is empty");
    return;
  }

  QUrl url;
  if (is_file) {
    const QString folder =
        QFileInfo(QString::fromUtf8(subject->data(), static_cast<qsizetype>(subject->size())))
            .absolutePath();
    if (!QFileInfo(folder).isDir()) {
      result.Error(std::string(kShareUnavailableCode), "the file's folder does not exist",
                   Value(key));
      return;
    }
    url = QUrl::fromLocalFile(folder);
  } else {
    url = MailBodyUrl(*subject);
  }

  if (!OpenOnMainThread(url)) {
    result.Error(std::string(kShareUnavailableCode), "no desktop handler to open it with",
                 Value(key));
    return;
  }
  result.Success(Value(true));
}

void NativeFileChannel::ViewFile(const Value& arguments, MethodResult& result) const {
  const std::string* path = RequireText(arguments, "file", result);
  if (path == nullptr) {
    return;
  }
  if (path->empty()) {
    RejectArgument(result, "file", "argument \"file\" is empty");
    return;
  }
  // Neither message names the path: it tells what the user works on.
  const QFileInfo info(QString::fromUtf8(path->data(), static_cast<qsizetype>(path->size())));
  if (!info.isFile()) {
    result.Error(std::string(kViewUnavailableCode), "no regular file at the path", Value("file"));
    return;
  }
  if (!OpenOnMainThread(QUrl::fromLocalFile(info.absoluteFilePath()))) {
    result.Error(std::string(kViewUnavailableCode), "no desktop handler to open it with",
                 Value("file"));
    return;
  }
  result.Success(Value(true));
}

bool NativeFileChannel::OpenOnMainThread(const QUrl& url) const {
  QCoreApplication* application = QCoreApplication::instance();
  if (!options_.open_url || application == nullptr) {
    return false;
  }
  // This runs on the thread that answers the channel; the desktop services
  // belong to the main thread, so the opening is queued there.
  QMetaObject::invokeMethod(
      application, [open = options_.open_url, url] { open(url); }, Qt::QueuedConnection);
  return true;
}

void NativeFileChannel::PrintLine(std::string_view label, std::string_view text) const {
  *options_.output << label << text << '\n' << std::flush;
}

}  // namespace kelvo::host
