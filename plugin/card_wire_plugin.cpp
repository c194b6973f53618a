#include "card_wire_plugin.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "card_wire/plugin_channel.h"
#include "card_wire/token_layer.h"
#include "channel/method_channel.h"
#include "channel/wipe.h"
#include "group_list.h"
#include "plugin_arguments.h"
#include "token_holds.h"
#include "write_to_file.h"

namespace kelvo {
namespace {

using channel::MethodResult;
using channel::Value;
using plugin::Arguments;
using plugin::NativeBuffer;
using plugin::NativeText;
using plugin::Series;
using plugin::TokenUse;

// Fixed output buffers: a longer result fails inside the operation with
// "buffer too small" (106) and the reply is the empty text.
constexpr std::size_t kSerialBuffer = 100;
constexpr std::size_t kErrorBuffer = 1000;
constexpr std::size_t kGroupTextBuffer = 256;
constexpr std::size_t kDuplicationBuffer = 40000;
// The token layer's code for a token another program keeps (its message:
// "Носитель занят другой программой").
constexpr std::uint32_t kTokenBusyCode = 130;

// Result codes are unsigned on the native side. The codec's integers are
// signed: a code that fits 32 signed bits goes as int32 (every code of the
// token layer), a PC/SC failure passed through unchanged as int64.
Value Code(std::uint32_t code) {
  if (code <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return Value(static_cast<std::int32_t>(code));
  }
  return Value(static_cast<std::int64_t>(code));
}

// Answers a call whose arguments are not what the method reads. The client
// never sends one; a clear error beats a crash or a guessed default.
bool Rejected(const Arguments& arguments, MethodResult& result) {
  if (arguments.ok()) {
    return false;
  }
  result.Error("bad-argument", arguments.problem());
  return true;
}

using Branch = void (*)(const Value& arguments, MethodResult& result);

// ---- Connection and identity ----------------------------------------------

void Init(const Value&, MethodResult& result) {
  result.Success(Value(std::int32_t{0}));
}

void Connect(const Value&, MethodResult& result) {
  // Over PC/SC, and only when exactly one token is attached.
  result.Success(Code(ConnectToKelvo(nullptr, 1)));
}

void CheckReader(const Value&, MethodResult& result) {
  result.Success(Code(CheckCurrentReader()));
}

void GetSerial(const Value&, MethodResult& result) {
  NativeBuffer buffer(kSerialBuffer);
  const std::uint32_t code = GetSN(buffer.chars());
  result.Success(Value(code == 0 ? buffer.Text() : std::string()));
}

void GetVersion(const Value&, MethodResult& result) {
  std::uint32_t version = 0;
  const std::uint32_t code = GetCardVer(&version);
  result.Success(Value(code == 0 ? static_cast<std::int32_t>(version) : std::int32_t{0}));
}

void GetDefaultPukFlag(const Value&, MethodResult& result) {
  std::uint8_t flag = 0;
  const std::uint32_t code = GetPUKFlag(&flag);
  result.Success(Value(code == 0 && flag != 0));
}

void GetErrorText(const Value&, MethodResult& result) {
  NativeBuffer buffer(kErrorBuffer);
  std::int32_t capacity = static_cast<std::int32_t>(kErrorBuffer);
  const std::uint32_t code = GetError(buffer.chars(), &capacity);
  result.Success(Value(code == 0 ? buffer.Text() : std::string()));
}

// ---- Passwords -------------------------------------------------------------

void VerifyPin(const Value& value, MethodResult& result) {
  Arguments arguments(value);
  NativeText pin = arguments.Text("pin");
  const bool old_version = arguments.Flag("is_old_ver");
  if (Rejected(arguments, result)) {
    return;
  }
  // An empty PIN asks whether the PIN is already verified.
  result.Success(Code(VerifyPIN(pin.or_null(), old_version ? 1 : 0)));
}

void VerifyNotepadPassword(const Value& value, MethodResult& result) {
  Arguments arguments(value);
  NativeText password = arguments.Text("pin");
  if (Rejected(arguments, result)) {
    return;
  }
  result.Success(
      Code(password.empty() ? VerifyNotePas(nullptr, 0) : VerifyNotePas(password.c_str(), 1)));
}

// The methods that pass one or two texts straight to the operation.
template <std::uint32_t (*Operation)(const char*), const char* Key>
void OneText(const Value& value, MethodResult& result) {
  Arguments arguments(value);
  NativeText text = arguments.Text(Key);
  if (Rejected(arguments, result)) {
    return;
  }
  result.Success(Code(Operation(text.c_str())));
}

template <std::uint32_t (*Operation)(const char*, const char*), const char* First,
          const char* Second>
void TwoTexts(const Value& value, MethodResult& result) {
  Arguments arguments(value);
  NativeText first = arguments.Text(First);
  NativeText second = arguments.Text(Second);
  if (Rejected(arguments, result)) {
    return;
  }
  result.Success(Code(Operation(first.c_str(), second.c_str())));
}

constexpr char kPin[] = "pin";
constexpr char kNewPin[] = "new_pin";
constexpr char kPuk[] = "puk";
constexpr char kNewPuk[] = "new_puk";
constexpr char kPas[] = "pas";
constexpr char kNewPas[] = "new_pas";
constexpr char kGroupName[] = "group_name";
constexpr char kNewGroupName[] = "new_group_name";
constexpr char kPassPhrase[] = "pas_phr";
constexpr char kDestinationPuk[] = "dst_puk";
constexpr char kData[] = "data";

// ---- Messages and files ----------------------------------------------------

using MessageOperation = std::uint32_t (*)(const char*, char*, std::uint32_t*, std::int32_t,
                                           const char*, const char*);

template <MessageOperation Operation>
void Message(const Value& value, MethodResult& result) {
  Arguments arguments(value);
  NativeText message = arguments.Text("mes");
  NativeText phrase = arguments.Text(kPassPhrase);
  NativeText group = arguments.Text(kGroupName);
  const std::int32_t mode = arguments.Int("mode");
  if (Rejected(arguments, result)) {
    return;
  }
  // First pass: the size needed, without the token.
  std::uint32_t size = 0;
  if (Operation(message.c_str(), nullptr, &size, mode, phrase.c_str(), group.c_str()) != 0) {
    result.Success(Value(std::string()));
    return;
  }
  NativeBuffer out(size);
  if (Operation(message.c_str(), out.chars(), &size, mode, phrase.c_str(), group.c_str()) != 0) {
    result.Success(Value(std::string()));
    return;
  }
  result.Success(Value(out.Text()));
}

// The output of a file operation. Unlike NativeBuffer it is not zero-filled
// first: the operation writes the bytes that go to the file, and zeroing a
// 10 MiB block only to overwrite it costs a pass over memory per call. It
// may hold a decrypted file, so it is overwritten before it is released.
class BlockBuffer {
 public:
  explicit BlockBuffer(std::size_t size)
      : size_(std::max<std::size_t>(size, 1)), bytes_(new std::uint8_t[size_]) {}
  ~BlockBuffer() { channel::WipeBytes(bytes_.get(), size_); }
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;

  std::uint8_t* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  std::unique_ptr<std::uint8_t[]> bytes_;
};

using FileOperation = std::uint32_t (*)(const std::uint8_t*, std::uint32_t, std::uint8_t*,
                                        std::int32_t*, std::int32_t, const char*, const char*,
                                        std::uint32_t);

// Whether the file whose blocks arrive has failed: set when the token layer
// refuses a block (which ends its file there), cleared by the next first
// block. The application sends a file's next block before the answer to the
// previous one has reached it, so a block may arrive behind one that
// failed. The token layer would refuse it too (a later block of a file that
// has ended, code 102), but it would record that as the last error, and the
// application asks for the error of the block that failed. Such a block is
// therefore answered 102 here, without touching the token or the output.
// Only the platform thread handles calls.
bool file_failed = false;
constexpr std::uint32_t kLaterBlockOfFailedFile = 102;

// A middle block (neither first nor last) of two pieces or more goes
// through the operation piece by piece, each piece's output appended to the
// file as it comes. The operation carries its file's state from one call to
// the next, and a piece is a whole number of the token's 232-byte commands
// and of the cipher's 8-byte blocks, so the pieces give the output of the
// whole block. A failing piece cuts the file back: the block is written
// whole or not at all, as in one call. No buffer of the block's size is
// allocated, filled and wiped.
struct Pieces {
  std::uint32_t size;
  // Whether each piece is written on another thread while the next one is
  // processed, when the processor has at least `overlap_cores` cores.
  bool overlap;
  unsigned overlap_cores;
};

// Encryption: the host enciphers at about 70 MB/s, so a piece takes long
// enough for its predecessor's write to hide behind it, and the write is
// what costs (appending to a growing file here takes 15 to 20 ms per 10 MiB
// once the data must reach the disk).
constexpr Pieces kEncryptPieces{232 * 4520, true, 1};  // about 1 MiB
// Decryption is some forty times faster, and pieces that fit in the
// processor's cache are written from there. On two cores handing each piece
// to another thread cost more than the write it hid (a 10 MiB call took
// 15 ms instead of 9): the application's worker, the channel and the
// writer share them. With cores to spare the write hides behind the next
// piece's decipherment (a 512 MiB file through the window took 0.90 s
// instead of 0.99 s on 15 cores with AVX2, with a thread per piece; one
// writer per block, as now, is cheaper still).
constexpr Pieces kDecryptPieces{232 * 1128, true, 4};  // about 256 KiB

// False when the file cannot be opened for appending: the whole block then
// goes the usual way, which gives the same answer as before.
template <FileOperation Operation>
bool FileInPieces(const Pieces& pieces, const std::uint8_t* data, std::uint32_t length,
                  const char* destination, std::int32_t mode, const char* phrase, const char* group,
                  std::uint32_t flag_word, MethodResult& result) {
  static const unsigned cores = std::thread::hardware_concurrency();
  const bool overlap = pieces.overlap && cores >= pieces.overlap_cores;
  // Before the appender, so that they outlive any piece it still writes.
  BlockBuffer first(pieces.size);
  BlockBuffer second(overlap ? pieces.size : 0);
  BlockBuffer* const buffers[] = {&first, overlap ? &second : &first};
  plugin::PieceAppender appender;
  if (!appender.Open(destination, overlap)) {
    return false;
  }
  std::size_t index = 0;
  for (std::uint32_t at = 0; at < length; at += pieces.size, ++index) {
    BlockBuffer& out = *buffers[index % 2];
    const std::uint32_t piece = std::min(pieces.size, length - at);
    std::int32_t size = static_cast<std::int32_t>(out.size());
    const std::uint32_t code =
        Operation(data + at, piece, out.data(), &size, mode, phrase, group, flag_word);
    if (code != 0) {
      file_failed = true;
      appender.Abandon();
      result.Success(Code(code));
      return true;
    }
    appender.Append(std::span<const std::uint8_t>(
        out.data(), std::min(out.size(), size > 0 ? static_cast<std::size_t>(size) : 0)));
  }
  result.Success(Value(static_cast<std::int32_t>(appender.Commit())));
  return true;
}

template <FileOperation Operation, const Pieces& kPieces>
void File(const Value& value, MethodResult& result);

template <FileOperation Operation, const Pieces& kPieces>
void FileBlock(const Value& value, MethodResult& result) {
  Arguments arguments(value);
  const std::int32_t flags = arguments.Int("flag");
  if (arguments.ok()) {
    if ((flags & CardWirePlugin::FLAG_FIRST) != 0) {
      file_failed = false;
    } else if (file_failed) {
      result.Success(Code(kLaterBlockOfFailedFile));
      return;
    }
  }
  File<Operation, kPieces>(value, result);
}

template <FileOperation Operation, const Pieces& kPieces>
void File(const Value& value, MethodResult& result) {
  Arguments arguments(value);
  const std::vector<std::uint8_t>& input = arguments.Bytes("enc_buf");
  NativeText destination = arguments.Text("dst_file");
  NativeText phrase = arguments.Text(kPassPhrase);
  NativeText group = arguments.Text(kGroupName);
  const std::int32_t mode = arguments.Int("mode");
  const std::int32_t flags = arguments.Int("flag");
  if (input.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    result.Error("bad-argument", "block too large: enc_buf");
    return;
  }
  if (Rejected(arguments, result)) {
    return;
  }
  // An empty block still gets a valid address: the operation decides what
  // an empty (last) block means.
  static const std::uint8_t kNothing = 0;
  const std::uint8_t* data = input.empty() ? &kNothing : input.data();
  const auto length = static_cast<std::uint32_t>(input.size());
  const auto flag_word = static_cast<std::uint32_t>(flags);
  if ((flag_word & (FLAG_FIRST | FLAG_LAST)) == 0 && length >= 2 * kPieces.size &&
      FileInPieces<Operation>(kPieces, data, length, destination.c_str(), mode, phrase.c_str(),
                              group.c_str(), flag_word, result)) {
    return;
  }

  std::int32_t size = 0;
  std::uint32_t code =
      Operation(data, length, nullptr, &size, mode, phrase.c_str(), group.c_str(), flag_word);
  if (code != 0) {
    file_failed = true;
    result.Success(Code(code));
    return;
  }
  BlockBuffer out(size > 0 ? static_cast<std::size_t>(size) : 0);
  code = Operation(data, length, out.data(), &size, mode, phrase.c_str(), group.c_str(), flag_word);
  if (code != 0) {
    file_failed = true;
    result.Success(Code(code));
    return;
  }
  const std::size_t written =
      std::min(out.size(), size > 0 ? static_cast<std::size_t>(size) : std::size_t{0});
  const int file_result =
      CardWirePlugin::WriteToFile(std::span<const std::uint8_t>(out.data(), written),
                                  destination.c_str(), (flags & CardWirePlugin::FLAG_FIRST) != 0);
  result.Success(Value(static_cast<std::int32_t>(file_result)));
}

// ---- Groups ----------------------------------------------------------------

void GroupList(const Value&, MethodResult& result) {
  std::uint64_t size = 0;
  if (GetGroupList(nullptr, &size) != 0 || size == 0) {
    result.Success(Value(Value::List()));
    return;
  }
  NativeBuffer out(static_cast<std::size_t>(size));
  if (GetGroupList(out.data(), &size) != 0) {
    result.Success(Value(Value::List()));
    return;
  }
  result.Success(
      Value(plugin::GroupListTexts(out.data(), std::min<std::size_t>(size, out.size()))));
}

void CreateRequest(const Value& value, MethodResult& result) {
  Arguments arguments(value);
  NativeText phrase = arguments.Text(kPassPhrase);
  if (Rejected(arguments, result)) {
    return;
  }
  NativeBuffer out(kGroupTextBuffer);
  std::int32_t capacity = static_cast<std::int32_t>(kGroupTextBuffer);
  const std::uint32_t code = CreateRequestForGroup(phrase.c_str(), out.chars(), &capacity);
  result.Success(Value(code == 0 ? out.Text() : std::string()));
}

void CreateInvite(const Value& value, MethodResult& result) {
  Arguments arguments(value);
  NativeText group = arguments.Text(kGroupName);
  NativeText request = arguments.Text("group_data");
  if (Rejected(arguments, result)) {
    return;
  }
  NativeBuffer out(kGroupTextBuffer);
  std::int32_t capacity = static_cast<std::int32_t>(kGroupTextBuffer);
  const std::uint32_t code =
      CreateInviteForGroup(group.c_str(), request.c_str(), out.chars(), &capacity);
  result.Success(Value(code == 0 ? out.Text() : std::string()));
}

void AcceptInvite(const Value& value, MethodResult& result) {
  Arguments arguments(value);
  NativeText group = arguments.Text(kGroupName);
  NativeText invitation = arguments.Text("group_data");
  NativeText phrase = arguments.Text(kPassPhrase);
  if (Rejected(arguments, result)) {
    return;
  }
  result.Success(Code(AcceptInviteForGroup(invitation.c_str(), group.c_str(), phrase.c_str())));
}

// ---- Versioned operations, notepad, duplication ----------------------------

template <std::uint32_t (*Operation)(std::int32_t)>
void WithVersion(const Value& value, MethodResult& result) {
  Arguments arguments(value);
  const std::int32_t version = arguments.Int("ver");
  if (Rejected(arguments, result)) {
    return;
  }
  result.Success(Code(Operation(version)));
}

template <std::uint32_t (*Operation)()>
void NoArguments(const Value&, MethodResult& result) {
  result.Success(Code(Operation()));
}

void ReadNotepad(const Value& value, MethodResult& result) {
  Arguments arguments(value);
  const std::int32_t offset = arguments.Int("off");
  std::int32_t size = arguments.Int("size");
  if (Rejected(arguments, result)) {
    return;
  }
  // Notepad offsets are 16-bit, so no read returns more than 64 KiB however
  // large the size asked: the buffer is no larger either (a size near the
  // 32-bit limit would otherwise cost gigabytes, or fail to allocate).
  constexpr std::int32_t kLargestRead = 65536;
  size = std::min(size, kLargestRead);
  NativeBuffer out(size > 0 ? static_cast<std::size_t>(size) : 0);
  const std::uint32_t code = ReadNote(out.data(), &size, static_cast<std::uint32_t>(offset));
  if (code != 0 || size <= 0) {
    result.Success(Value(Value::Bytes()));
    return;
  }
  const std::size_t delivered = std::min(out.size(), static_cast<std::size_t>(size));
  result.Success(Value(Value::Bytes(out.data(), out.data() + delivered)));
}

void WriteNotepad(const Value& value, MethodResult& result) {
  Arguments arguments(value);
  const std::vector<std::uint8_t>& data = arguments.Bytes(kData);
  const std::int32_t offset = arguments.Int("off");
  if (Rejected(arguments, result)) {
    return;
  }
  if (data.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    result.Error("bad-argument", "block too large: data");
    return;
  }
  static const std::uint8_t kNothing = 0;
  result.Success(
      Code(WriteNote(data.empty() ? &kNothing : data.data(), static_cast<std::int32_t>(data.size()),
                     static_cast<std::uint32_t>(offset), 0)));
}

void NotepadInfo(const Value& value, MethodResult& result) {
  Arguments arguments(value);
  const std::int32_t version = arguments.Int("ver");
  if (Rejected(arguments, result)) {
    return;
  }
  std::uint32_t area_size = 0;
  std::uint32_t policy = 0;
  if (GetNoteInf(&area_size, &policy, version, 0) != 0) {
    result.Success(Value(Value::List()));
    return;
  }
  Value::List info;
  info.emplace_back(static_cast<std::int32_t>(area_size));
  info.emplace_back(static_cast<std::int32_t>(policy));
  result.Success(Value(std::move(info)));
}

void GetDuplication(const Value& value, MethodResult& result) {
  Arguments arguments(value);
  NativeText puk = arguments.Text("src_puk");
  if (Rejected(arguments, result)) {
    return;
  }
  NativeBuffer out(kDuplicationBuffer);
  std::int32_t capacity = static_cast<std::int32_t>(kDuplicationBuffer);
  const std::uint32_t code = GetDublData(puk.c_str(), out.chars(), &capacity);
  result.Success(Value(code == 0 ? out.Text() : std::string()));
}

// ---- The method table, in matching order ------------------------------------

// The reply a call gets when the token cannot be had for it: the failure
// form of its method (the reason is recorded for "GetError").
enum class Failure : std::uint8_t { kCode, kText, kList, kBytes, kZero, kFalse };

struct Method {
  std::string_view name;
  Branch branch;
  TokenUse use;
  Series series;
  Failure failure;
};

constexpr Method kMethods[] = {
    {"Init", &Init, TokenUse::kNone, Series::kNone, Failure::kCode},
    {"Connect", &Connect, TokenUse::kConnect, Series::kNone, Failure::kCode},
    {"CheckOneKelvo", &Connect, TokenUse::kConnect, Series::kNone, Failure::kCode},
    {"CheckReader", &CheckReader, TokenUse::kFresh, Series::kNone, Failure::kCode},
    {"GetSN", &GetSerial, TokenUse::kFresh, Series::kNone, Failure::kText},
    {"GetCardVer", &GetVersion, TokenUse::kFresh, Series::kNone, Failure::kZero},
    {"GetDefPUKFlag", &GetDefaultPukFlag, TokenUse::kFresh, Series::kNone, Failure::kFalse},
    {"GetError", &GetErrorText, TokenUse::kNone, Series::kNone, Failure::kText},
    {"VerifyPIN", &VerifyPin, TokenUse::kFresh, Series::kNone, Failure::kCode},
    {"VerifyNotePas", &VerifyNotepadPassword, TokenUse::kFresh, Series::kNone, Failure::kCode},
    {"VerifyClear", &OneText<&VerifyErasePas, kPin>, TokenUse::kFresh, Series::kNone,
     Failure::kCode},
    {"VerifyPUK", &OneText<&VerifyPUK, kPin>, TokenUse::kFresh, Series::kNone, Failure::kCode},
    {"ChangePIN", &TwoTexts<&ChangePIN, kPin, kNewPin>, TokenUse::kFresh, Series::kNone,
     Failure::kCode},
    {"ChangePUK", &TwoTexts<&ChangePUK, kPuk, kNewPuk>, TokenUse::kFresh, Series::kNone,
     Failure::kCode},
    {"ChangeClear", &TwoTexts<&ChangeErasePas, kPas, kNewPas>, TokenUse::kFresh, Series::kNone,
     Failure::kCode},
    {"ChangeNotePas", &TwoTexts<&ChangeNotePas, kPas, kNewPas>, TokenUse::kFresh, Series::kNone,
     Failure::kCode},
    {"UnblockPIN", &TwoTexts<&UnblockPIN, kPuk, kNewPin>, TokenUse::kFresh, Series::kNone,
     Failure::kCode},
    {"UnblockNotePas", &TwoTexts<&UnblockNotePas, kPuk, kNewPin>, TokenUse::kFresh, Series::kNone,
     Failure::kCode},
    {"EncryptMes", &Message<&EncryptMes>, TokenUse::kSession, Series::kNone, Failure::kText},
    {"DecryptMes", &Message<&DecryptMes>, TokenUse::kSession, Series::kNone, Failure::kText},
    {"EncryptFile", &FileBlock<&EncryptFileData, kEncryptPieces>, TokenUse::kSession,
     Series::kEncryptFile, Failure::kCode},
    {"DecryptFile", &FileBlock<&DecryptFileData, kDecryptPieces>, TokenUse::kSession,
     Series::kDecryptFile, Failure::kCode},
    {"GetGroupList", &GroupList, TokenUse::kSession, Series::kNone, Failure::kList},
    {"CreateGroup", &TwoTexts<&CreateGroup, kGroupName, kPassPhrase>, TokenUse::kSession,
     Series::kNone, Failure::kCode},
    {"RenameGroup", &TwoTexts<&RenameGroup, kGroupName, kNewGroupName>, TokenUse::kSession,
     Series::kNone, Failure::kCode},
    {"DeleteGroup", &OneText<&DeleteGroup, kGroupName>, TokenUse::kSession, Series::kNone,
     Failure::kCode},
    {"ChangePasPhrGroup", &TwoTexts<&ChangePasPhrGroup, kGroupName, kPassPhrase>,
     TokenUse::kSession, Series::kNone, Failure::kCode},
    {"CreateRequestForGroup", &CreateRequest, TokenUse::kSession, Series::kNone, Failure::kText},
    {"CreateInviteForGroup", &CreateInvite, TokenUse::kSession, Series::kNone, Failure::kText},
    {"AcceptInviteForGroup", &AcceptInvite, TokenUse::kSession, Series::kNone, Failure::kCode},
    {"CleanCard", &WithVersion<&CleanCard>, TokenUse::kSession, Series::kNone, Failure::kCode},
    {"RepareTracBuf", &NoArguments<&RepareTracBuf>, TokenUse::kSession, Series::kNone,
     Failure::kCode},
    {"ReadNote", &ReadNotepad, TokenUse::kSession, Series::kNotepad, Failure::kBytes},
    {"WriteNote", &WriteNotepad, TokenUse::kSession, Series::kNotepad, Failure::kCode},
    {"ClearNote", &WithVersion<&ClearNote>, TokenUse::kSession, Series::kNone, Failure::kCode},
    {"CreateNote", &NoArguments<&CreateNote>, TokenUse::kSession, Series::kNone, Failure::kCode},
    {"GetNoteInf", &NotepadInfo, TokenUse::kSession, Series::kNotepad, Failure::kList},
    {"ChangeNotePolicy", &WithVersion<&ChangeNotePolicy>, TokenUse::kSession, Series::kNone,
     Failure::kCode},
    {"GetDublData", &GetDuplication, TokenUse::kSession, Series::kNone, Failure::kText},
    {"SetDublData", &TwoTexts<&SetDublData, kDestinationPuk, kData>, TokenUse::kSession,
     Series::kNone, Failure::kCode},
};
static_assert(std::size(kMethods) == 40);

// The block flags of a file call (0 for other calls): FLAG_FIRST starts a
// new run, FLAG_LAST ends it.
std::uint32_t BlockFlags(const Method& method, const Value& arguments) {
  if (method.series != Series::kEncryptFile && method.series != Series::kDecryptFile) {
    return 0;
  }
  const Value* flag = arguments.find("flag");
  if (flag == nullptr || flag->as_int32() == nullptr) {
    return 0;  // the branch rejects the call
  }
  return static_cast<std::uint32_t>(*flag->as_int32());
}

void ReplyFailure(Failure failure, MethodResult& result) {
  switch (failure) {
    case Failure::kCode:
      result.Success(Code(kTokenBusyCode));
      return;
    case Failure::kText:
      result.Success(Value(std::string()));
      return;
    case Failure::kList:
      result.Success(Value(Value::List()));
      return;
    case Failure::kBytes:
      result.Success(Value(Value::Bytes()));
      return;
    case Failure::kZero:
      result.Success(Value(std::int32_t{0}));
      return;
    case Failure::kFalse:
      result.Success(Value(false));
      return;
  }
}

// Passes the answer on and notes whether it is a success: the code 0, or
// a reply that is not empty.
class ObservedResult final : public MethodResult {
 public:
  explicit ObservedResult(MethodResult& inner) : inner_(inner) {}
  bool succeeded() const { return succeeded_; }

 protected:
  void Deliver(channel::MethodReply reply) override {
    if (auto* success = std::get_if<channel::MethodSuccess>(&reply)) {
      const Value& value = success->result;
      succeeded_ = (value.as_int32() != nullptr && *value.as_int32() == 0) ||
                   (value.as_bytes() != nullptr && !value.as_bytes()->empty()) ||
                   (value.as_list() != nullptr && !value.as_list()->empty()) ||
                   (value.as_string() != nullptr && !value.as_string()->empty());
      inner_.Success(std::move(success->result));
    } else if (auto* error = std::get_if<channel::MethodError>(&reply)) {
      inner_.Error(std::move(error->code), std::move(error->message), std::move(error->details));
    } else {
      inner_.NotImplemented();
    }
  }

 private:
  MethodResult& inner_;
  bool succeeded_ = false;
};

}  // namespace

void CardWirePlugin::HandleMethodCall(const channel::MethodCall& call,
                                      std::unique_ptr<channel::MethodResult> result) const {
  if (!result) {
    return;
  }
  for (const Method& method : kMethods) {
    if (method.name == call.method) {
      plugin::TokenHolds& holds = plugin::TokenHolds::Instance();
      const std::unique_lock<std::mutex> lock = holds.Lock();
      const std::uint32_t flags = BlockFlags(method, call.arguments);
      if (holds.Begin(method.use, method.series, (flags & FLAG_FIRST) != 0) != 0) {
        ReplyFailure(method.failure, *result);
        holds.End(false);
        return;
      }
      ObservedResult observed(*result);
      try {
        method.branch(call.arguments, observed);
      } catch (const std::bad_alloc&) {
        // A size no buffer can hold: nothing was written and no token state
        // changed beyond what the first pass did.
        observed.Error(std::string(channel::kOutOfMemoryCode),
                       "no memory for the buffers of " + call.method);
      }
      // A run goes on after a call that succeeded and was not its last.
      holds.End(observed.succeeded() && (flags & FLAG_LAST) == 0);
      return;
    }
  }
  // Also the four handheld transport methods: a desktop has no NFC.
  result->NotImplemented();
}

int CardWirePlugin::WriteToFile(std::span<const std::uint8_t> data, const std::string& path,
                                bool first) {
  return plugin::WriteBlockToFile(data, path, first);
}

void CardWirePlugin::RegisterWithRegistrar(channel::PluginRegistrar* registrar) {
  // The messenger keeps the handler, and the handler keeps the one plug-in
  // object: both live as long as the messenger does.
  auto plugin = std::make_shared<const CardWirePlugin>();
  const channel::MethodChannel channel(registrar->messenger(), kPluginChannelName);
  channel.SetMethodCallHandler(
      [plugin](const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> result) {
        plugin->HandleMethodCall(call, std::move(result));
      });
}

}  // namespace kelvo
