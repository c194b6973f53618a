// The host's own method channel: small services the application asks of
// the platform.
//
//   "CreateFile"   "file" (a name), "isenc" (flag), "title" and "dir_path"
//                  (texts, present but unused): creates an empty file of that
//                  name, with the ".crypt" suffix added when encrypting or
//                  taken off when decrypting, in the user's documents folder,
//                  and replies its full path.
//   "GetFileName"  "file" (a path): replies its last path component.
//   "shareResult"  "mes" (a text) or "file" (a path): hands the text to the
//                  desktop's mail program as the body of a new message
//                  ("mailto:?body=..."), or opens the file's folder in the
//                  file manager; replies true once the opening is handed
//                  to the application's main thread. Without an opener, with
//                  an empty argument or a folder that does not exist, an
//                  error reply instead.
//   "ViewFile"     "file" (a path): opens the file itself with the desktop's
//                  default viewer for its type; replies true once the
//                  opening is handed to the application's main thread. An
//                  empty path is a bad argument; a path that is not an
//                  existing regular file, or no opener, is answered with
//                  the view-unavailable error.
//
// "CreateFile" and "GetFileName" print the path or name they reply as one
// line on their output ("fileURL: ..." or "fileName: ..."); nothing else is
// ever printed (a shared text is a user's message, and a viewed file's path
// says what the user works on: neither is printed). Calls
// whose arguments are missing or of another kind are answered with an error
// reply naming the key; other method names with not-implemented.
#ifndef HOST_NATIVE_FILE_CHANNEL_H
#define HOST_NATIVE_FILE_CHANNEL_H

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "channel/method_codec.h"
#include "channel/method_result.h"
#include "channel/plugin_registrar.h"

class QUrl;

namespace kelvo::host {

// The channel's name; the application uses the same string.
inline constexpr std::string_view kNativeChannelName = "kelvo.cipher/native";

// The suffix of encrypted files.
inline constexpr std::string_view kEncryptedSuffix = ".crypt";

// The error code of a call whose arguments are missing or of another kind;
// the message names the key.
inline constexpr std::string_view kBadArgumentCode = "bad-argument";

// The error code of a "shareResult" the host cannot carry out: no opener,
// no application object to run it on, or no folder to show.
inline constexpr std::string_view kShareUnavailableCode = "share-unavailable";

// The error code of a "ViewFile" the host cannot carry out: no opener, no
// application object to run it on, or no regular file at the path.
inline constexpr std::string_view kViewUnavailableCode = "view-unavailable";

// The URL "shareResult" opens for a text: a new mail whose body is the text,
// percent-encoded ("mailto:?body=...").
QUrl MailBodyUrl(std::string_view text);

// The user's documents folder: the first writable location the platform
// offers for documents, or the home folder on a platform that has none.
std::string DefaultDocumentsFolder();

// The last component of a path: trailing separators do not count, a path of
// separators only is "/", an empty path gives an empty text.
std::string LastPathComponent(std::string_view path);

// The name "CreateFile" gives a file: ".crypt" appended when encrypting;
// when decrypting, a trailing ".crypt" taken off.
std::string OutputFileName(std::string_view file, bool encrypting);

class NativeFileChannel {
 public:
  struct Options {
    // Where "CreateFile" puts its files; DefaultDocumentsFolder when unset.
    std::function<std::string()> documents_folder = nullptr;
    // Receives the printed lines; standard output when null. Must outlive
    // the channel.
    std::ostream* output = nullptr;
    // Opens a URL with the desktop's handler (the host passes
    // QDesktopServices::openUrl). Always called on the application's main
    // thread, never on the thread that answers the channel. Unset: the
    // host cannot open anything, and "shareResult" and "ViewFile" answer
    // with an error.
    std::function<void(const QUrl&)> open_url = nullptr;
  };

  NativeFileChannel();
  explicit NativeFileChannel(Options options);

  // Creates the channel on the registrar's messenger and installs a handler
  // that owns one NativeFileChannel made with `options`. The host calls this
  // once, after the plug-ins are registered. Without options the channel
  // uses the documents folder and standard output.
  static void RegisterWithRegistrar(channel::PluginRegistrar* registrar);
  static void RegisterWithRegistrar(channel::PluginRegistrar* registrar, Options options);

  // Answers one call of the channel; always answers, exactly once.
  void HandleMethodCall(const channel::MethodCall& call,
                        std::unique_ptr<channel::MethodResult> result) const;

 private:
  void CreateFile(const channel::Value& arguments, channel::MethodResult& result) const;
  void GetFileName(const channel::Value& arguments, channel::MethodResult& result) const;
  void ShareResult(const channel::Value& arguments, channel::MethodResult& result) const;
  void ViewFile(const channel::Value& arguments, channel::MethodResult& result) const;
  // Queues `url` to be opened on the application's main thread; false, with
  // nothing queued, when there is no opener or no application object.
  bool OpenOnMainThread(const QUrl& url) const;
  void PrintLine(std::string_view label, std::string_view text) const;

  Options options_;
};

}  // namespace kelvo::host

#endif
