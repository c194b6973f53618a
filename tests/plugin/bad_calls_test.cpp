// Every plug-in method called with each of its arguments in turn missing,
// of another kind, empty, at its limit and one past it. The table below is
// the channel's interface (method, argument keys and kinds, the limits the
// operations document); the variants are generated from it. Each call must
// be answered exactly once; a refused call must leave the virtual token's
// state file and the output folder as they were.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace plugin_test;

// Both bounds are held as 64-bit integers so that one step past either end can still be formed
// without overflow: kIntMax + 1 is 2147483648 and kIntMin - 1 is -2147483649.
constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kIntMin = std::numeric_limits<std::int32_t>::min();
// The ReadNote and WriteNote rows derive their limits from this size. A 16-byte write fits exactly
// when it starts at 65280 - 16 = 65264; started at 65265 it would end one byte outside.
constexpr std::int32_t kNotepadArea = 65280;  // version 6, the default model

// Limits the operations document for their texts.
const std::string kName63(63, 'n');  // the name rule: at most 63 bytes
// The limits come in pairs that differ by one byte, so a check that is off by one in either
// direction makes one of the two variants fail.
const std::string kName64(64, 'n');
const std::string kPhrase219(219, 'p');  // message and file pass phrases
const std::string kPhrase220(220, 'p');
// This length is already one byte more than the name rule allows for a created group. A 64-byte
// name therefore passes the length check of work mode 3 but finds no group, which the row expects
// as a failure of its own, apart from the 102 for 65 bytes.
const std::string kModeGroup64(64, 'm');  // work mode 3: group name of at most 64 bytes
const std::string kModeGroup65(65, 'm');

// Reads the whole file in binary mode, so no byte is translated and two results can be compared
// exactly. A file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds a text that decodes to `bytes` equal bytes, high digit first: Hex(127, 0x5A) is "5A"
// repeated 127 times, 254 characters. The rows use it for well-formed hex of an exact decoded
// length with made-up content.
std::string Hex(std::size_t bytes, std::uint8_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < bytes; ++i) {
    text += kDigits[value >> 4];
    text += kDigits[value & 0xF];
  }
  return text;
}

// ---- The interface ------------------------------------------------------------

enum class Kind { kText, kInt, kFlag, kBytes };
// Decides how Check recognises a failure: a kCode method reports it in the number itself, while
// the other three report it by an empty text, list or byte block.
enum class Reply { kCode, kText, kList, kBytes };

// What a call must answer.
struct Outcome {
  enum Type {
    kRefused,    // the bad-argument error naming the key; nothing reaches the token
    kCode,       // a result code reply equal to `value`
    kFailed,     // the reply's failure form; `value` 102 also checks GetError's message
    kSucceeded,  // the success form: code 0, a non-empty text, list or byte block
    kBytesOf,    // a byte block of exactly `value` bytes
  } type;
  // For kFailed the number is compared with nothing, and only 102 triggers the extra GetError
  // check. A Fails(0) or Fails(117) therefore demands just the empty reply.
  std::int64_t value = 0;
  // Printed only when an expectation fails. The pointer is not copied, so it has to refer to a
  // string literal or something that lives as long.
  const char* reason = "";  // why a call at a limit fails: the token's or the operation's reason
};

Outcome Refused() {
  return {Outcome::kRefused};
}
Outcome Code(std::int64_t code, const char* reason = "") {
  return {Outcome::kCode, code, reason};
}
Outcome Fails(std::int64_t code, const char* reason = "") {
  return {Outcome::kFailed, code, reason};
}
Outcome Succeeds() {
  return {Outcome::kSucceeded};
}
// Use this instead of Succeeds() when the length matters or when zero bytes is the right answer,
// because kSucceeded treats an empty byte block as the failure form.
Outcome BytesOf(std::int64_t size, const char* reason = "") {
  return {Outcome::kBytesOf, size, reason};
}

// A value at an argument's limit and the one just past it.
struct Limit {
  Value at;
  Outcome at_outcome;
  Value past;
  Outcome past_outcome;
};

// An integer argument's limit is the 32-bit range: its largest value is
// carried to the operation, one more is refused.
Limit IntLimit(Outcome at_max) {
  return {Int(kIntMax), at_max, Int(kIntMax + 1), Refused()};
}

// Rows fill this by position: key, kind, good value, then the empty, limit and lowest outcomes. An
// integer therefore carries std::nullopt in the place of `empty`, and a text normally stops after
// its limit. VariantsOf reports a test failure when a text or byte block lacks `empty` or an
// integer that is read lacks `lowest`.
struct Arg {
  const char* key;
  Kind kind;
  Value good;
  std::optional<Outcome> empty = std::nullopt;  // texts and byte blocks
  std::optional<Limit> limit = std::nullopt;
  // Integers: the answer to the lowest 32-bit value, INT32_MIN.
  std::optional<Outcome> lowest = std::nullopt;
  // Sent by the client and ignored by the handler: leaving it out or
  // sending another kind changes nothing.
  bool not_read = false;
};

// Leaves every optional outcome unset and sets the last field, so that the missing and wrong-kind
// variants expect the row's normal outcome instead of a refusal.
Arg NotRead(const char* key, Kind kind, Value good) {
  return {key, kind, std::move(good), std::nullopt, std::nullopt, std::nullopt, true};
}

class Context;
using Prepare = std::function<void(Context&)>;

struct Row {
  const char* label;
  const char* method;
  Reply reply;
  std::vector<Arg> args;
  // Expected when no argument is changed, and also when an argument that is not read is left out
  // or has the wrong kind.
  Outcome good = Succeeds();
  // Runs on a fresh, logged-in token before the call; may replace good
  // values that only the token can make (ciphertexts, requests).
  Prepare prepare = nullptr;
};

// One call's token, output folder and argument values.
class Context {
 public:
  Context() : token_(std::make_unique<VirtualToken>("4B454C564F00D4")) {}
  // The second token is destroyed before the first, and both go before `values`.
  ~Context() {
    admin_.reset();
    token_.reset();
  }

  VirtualToken& token() { return *token_; }
  fs::path Out(const std::string& name) const { return fs::path(token_->folder()) / name; }
  std::string State() const { return ReadFile(fs::path(token_->folder()) / "token.state"); }

  // A second token, made current for the duration of `work`.
  void OnAdmin(const std::function<void()>& work) {
    // The second token gets a serial of its own and is kept until the context is destroyed. It
    // starts without a verified PIN, so it needs its own login before `work` can create groups.
    admin_ = std::make_unique<VirtualToken>("4B454C564F00E5");
    Login();
    work();
    // Makes the first token current again, since the calls go to whichever token is current. The
    // PIN is then verified anew so that the tested call starts from the logged-in state the rows
    // assume.
    token_->Connect();
    Login();
  }

  // ASSERT_EQ returns only from this function, so a failed login is recorded but does not by
  // itself stop the caller.
  static void Login() {
    ASSERT_EQ(CallCode("VerifyPIN", Args({{"pin", Text(kPin)}, {"is_old_ver", Value(false)}})), 0);
  }

  // Good values made at run time, by argument key. RunVariant prefers an entry here to the row's
  // `good`, and the variant's own change overrides both. A misspelt key would be ignored and the
  // placeholder text sent instead.
  std::map<std::string, Value> values;

 private:
  std::unique_ptr<VirtualToken> token_;
  std::unique_ptr<VirtualToken> admin_;
};

// The second group has a name of exactly 63 bytes, so the at-limit variants of RenameGroup,
// DeleteGroup, ChangePasPhrGroup and CreateInviteForGroup meet an existing group and can expect
// success.
void CreateGroups(Context&) {
  for (const std::string& name : {std::string("alpha"), kName63}) {
    ASSERT_EQ(CallCode("CreateGroup",
                       Args({{"group_name", Text(name)}, {"pas_phr", Text("kvPHRASE-ph")}})),
              0);
  }
}

// Uses mode 1 and an empty group name, the same good values as the DecryptMes row. If the two
// drift apart, the prepared ciphertext no longer matches the call that should decipher it.
Value MessageArgs(const std::string& mes, const std::string& phrase) {
  return Args(
      {{"mes", Text(mes)}, {"mode", Int(1)}, {"pas_phr", Text(phrase)}, {"group_name", Text("")}});
}

// Sets both the first and the last flag, so a single call carries the whole file and leaves no
// operation open for the tested call. The mode and group name must match the DecryptFile row.
Value FileArgs(const ByteVector& block, const fs::path& dst, const std::string& phrase) {
  return Args({{"enc_buf", Bytes(block)},
               {"dst_file", Text(dst.string())},
               {"pas_phr", Text(phrase)},
               {"group_name", Text("")},
               {"mode", Int(1)},
               {"flag", Int(kFirst | kLast)}});
}

// Each row must succeed with all its good values, as every other variant changes exactly one of
// them. Prepared or limit values therefore have to agree: the ciphertext in the decrypt rows is
// made under the 219-byte phrase, so the same phrase can be both the good value and the successful
// at-limit value.
std::vector<Row> Rows() {
  const Value pin = Text(kPin);
  // These outcomes depend on what has already been verified. RunVariant logs in with the PIN only,
  // so an empty text in VerifyPIN answers 0, while the same question in VerifyNotePas answers 107.
  const Outcome asked_unverified = Code(107, "asks: the password is not verified yet");
  const Outcome empty_text_to_verify = Code(3, "an empty text is sent to VERIFY");
  // A marker, never meant to reach the plug-in: RunVariant recognises it by equality and puts in a
  // path inside the token's own folder, which is not known while the table is built.
  const Value dst = Text("<output>");
  // The unblock operations check only their first text; an empty new one
  // goes to the token as a zero-length text.
  const Outcome unblock_empty =
      Code(3, "an empty new text is sent to the token");  // replaced by the context's output path
  // The flag rows use the ends of the integer range as bit patterns: 2147483647 has every bit but
  // the sign set, so it includes both the first and the last flag, while the lowest value has only
  // the sign bit and so counts as a later block. Where `lowest` expects a normal answer, as for
  // the version arguments, the value is in range and must be handled as an old version, not
  // refused.
  return {
      {"VerifyPIN",
       "VerifyPIN",
       Reply::kCode,
       {{"pin", Kind::kText, pin, Code(0, "asks: the PIN is verified")},
        {"is_old_ver", Kind::kFlag, Value(false)}},
       Code(0)},
      {"VerifyNotePas",
       "VerifyNotePas",
       Reply::kCode,
       {{"pin", Kind::kText, Text(kNote), asked_unverified}},
       Code(0)},
      {"VerifyClear",
       "VerifyClear",
       Reply::kCode,
       {{"pin", Kind::kText, Text(kWipe), empty_text_to_verify}},
       Code(0)},
      {"VerifyPUK",
       "VerifyPUK",
       Reply::kCode,
       {{"pin", Kind::kText, Text(kPuk), empty_text_to_verify}},
       Code(0)},
      {"ChangePIN",
       "ChangePIN",
       Reply::kCode,
       {{"pin", Kind::kText, pin, Code(102)}, {"new_pin", Kind::kText, Text("5678"), Code(102)}},
       Code(0)},
      {"ChangePUK",
       "ChangePUK",
       Reply::kCode,
       {{"puk", Kind::kText, Text(kPuk), Code(102)},
        {"new_puk", Kind::kText, Text(kelvo::test::secrets::kNewPuk), Code(102)}},
       Code(0)},
      {"ChangeClear",
       "ChangeClear",
       Reply::kCode,
       {{"pas", Kind::kText, Text(kWipe), Code(102)},
        {"new_pas", Kind::kText, Text("wipe-two"), Code(102)}},
       Code(0)},
      {"ChangeNotePas",
       "ChangeNotePas",
       Reply::kCode,
       {{"pas", Kind::kText, Text(kNote), Code(102)},
        {"new_pas", Kind::kText, Text("notes2"), Code(102)}},
       Code(0)},
      {"UnblockPIN",
       "UnblockPIN",
       Reply::kCode,
       {{"puk", Kind::kText, Text(kPuk), Code(102)},
        {"new_pin", Kind::kText, Text(kelvo::test::secrets::kNewPin), unblock_empty}},
       Code(0)},
      {"UnblockNotePas",
       "UnblockNotePas",
       Reply::kCode,
       {{"puk", Kind::kText, Text(kPuk), Code(102)},
        {"new_pin", Kind::kText, Text("notes3"), unblock_empty}},
       Code(0)},
      {"EncryptMes",
       "EncryptMes",
       Reply::kText,
       {{"mes", Kind::kText, Text("secret"), Fails(102)},
        {"mode", Kind::kInt, Int(1), std::nullopt, IntLimit(Fails(102, "no such work mode")),
         Fails(102, "no such work mode")},
        {"pas_phr", Kind::kText, Text(kPhrase219), Succeeds(),
         Limit{Text(kPhrase219), Succeeds(), Text(kPhrase220), Fails(102)}},
        {"group_name", Kind::kText, Text(""), Succeeds()}}},
      {"EncryptMes (work mode 3)",
       "EncryptMes",
       Reply::kText,
       {{"mes", Kind::kText, Text("secret"), Fails(102)},
        {"mode", Kind::kInt, Int(3), std::nullopt, IntLimit(Fails(102, "no such work mode")),
         Fails(102, "no such work mode")},
        {"pas_phr", Kind::kText, Text(""), Succeeds()},
        {"group_name", Kind::kText, Text("alpha"), Fails(102),
         Limit{Text(kModeGroup64), Fails(117, "the token has no such group"), Text(kModeGroup65),
               Fails(102)}}},
       Succeeds(),
       CreateGroups},
      {"DecryptMes",
       "DecryptMes",
       Reply::kText,
       {{"mes", Kind::kText, Text("<ciphertext>"), Fails(102),
         // The shortest text is 74 characters; one shorter is refused.
         Limit{Text(std::string(74, '0')), Fails(0, "the token cannot decipher zeros"),
               Text(std::string(72, '0')), Fails(102)}},
        {"mode", Kind::kInt, Int(1), std::nullopt, IntLimit(Fails(102, "no such work mode")),
         Fails(102, "no such work mode")},
        {"pas_phr", Kind::kText, Text(kPhrase219), Fails(0, "another pass phrase"),
         Limit{Text(kPhrase219), Succeeds(), Text(kPhrase220), Fails(102)}},
        {"group_name", Kind::kText, Text(""), Succeeds()}},
       Succeeds(),
       [](Context& context) {
         // The cipher text must come from the token that will read it and under the phrase the row
         // sends. An empty phrase then counts as another phrase and makes the call fail.
         context.values["mes"] = Text(CallText("EncryptMes", MessageArgs("secret", kPhrase219)));
       }},
      {"EncryptFile",
       "EncryptFile",
       Reply::kCode,
       {{"enc_buf", Kind::kBytes, Bytes(ByteVector(1024, 'a')), Code(0, "an empty file")},
        {"dst_file", Kind::kText, dst, Code(1, "no file can be written at the empty path")},
        {"pas_phr", Kind::kText, Text(kPhrase219), Code(0),
         Limit{Text(kPhrase219), Code(0), Text(kPhrase220), Code(102)}},
        {"group_name", Kind::kText, Text(""), Code(0)},
        {"mode", Kind::kInt, Int(1), std::nullopt, IntLimit(Code(102, "no such work mode")),
         Code(102, "no such work mode")},
        {"flag", Kind::kInt, Int(kFirst | kLast), std::nullopt,
         IntLimit(Code(0, "every block flag set: a fast-mode first and last block")),
         Code(102, "a later block of a file that was never started")}},
       Code(0)},
      {"DecryptFile",
       "DecryptFile",
       Reply::kCode,
       {{"enc_buf", Kind::kBytes, Bytes({}), Code(112, "shorter than a file header")},
        {"dst_file", Kind::kText, dst, Code(1, "no file can be written at the empty path")},
        {"pas_phr", Kind::kText, Text(kPhrase219), Code(113, "another pass phrase"),
         Limit{Text(kPhrase219), Code(0), Text(kPhrase220), Code(102)}},
        {"group_name", Kind::kText, Text(""), Code(0)},
        {"mode", Kind::kInt, Int(1), std::nullopt, IntLimit(Code(102, "no such work mode")),
         Code(102, "no such work mode")},
        {"flag", Kind::kInt, Int(kFirst | kLast), std::nullopt,
         IntLimit(Code(0, "every block flag set: a first and last block")),
         Code(102, "a later block of a file that was never started")}},
       Code(0),
       [](Context& context) {
         // The sealed file lies beside the scratch folder, not at the checked output path, so it
         // cannot be mistaken for something the tested call wrote.
         const fs::path sealed = context.Out("sealed.kelvo");
         ASSERT_EQ(CallCode("EncryptFile", FileArgs(ByteVector(100, 'z'), sealed, kPhrase219)), 0);
         const std::string bytes = ReadFile(sealed);
         // Replaces the empty block in the row. Sending that one unchanged is the empty variant,
         // which expects 112.
         context.values["enc_buf"] = Bytes(ByteVector(bytes.begin(), bytes.end()));
       }},
      {"CreateGroup",
       "CreateGroup",
       Reply::kCode,
       {{"group_name", Kind::kText, Text("beta"), Code(102),
         Limit{Text(kName63), Code(0), Text(kName64), Code(102)}},
        {"pas_phr", Kind::kText, Text("kvPHRASE-phrase"), Code(102),
         Limit{Text(kName63), Code(0), Text(kName64), Code(102)}}},
       Code(0)},
      {"RenameGroup",
       "RenameGroup",
       Reply::kCode,
       {{"group_name", Kind::kText, Text("alpha"), Code(102),
         Limit{Text(kName63), Code(0), Text(kName64), Code(102)}},
        {"new_group_name", Kind::kText, Text("gamma"), Code(102),
         Limit{Text(std::string(63, 'r')), Code(0), Text(std::string(64, 'r')), Code(102)}}},
       Code(0),
       CreateGroups},
      {"DeleteGroup",
       "DeleteGroup",
       Reply::kCode,
       {{"group_name", Kind::kText, Text("alpha"), Code(102),
         Limit{Text(kName63), Code(0), Text(kName64), Code(102)}}},
       Code(0),
       CreateGroups},
      {"ChangePasPhrGroup",
       "ChangePasPhrGroup",
       Reply::kCode,
       {{"group_name", Kind::kText, Text("alpha"), Code(102),
         Limit{Text(kName63), Code(0), Text(kName64), Code(102)}},
        {"pas_phr", Kind::kText, Text("kvPHRASE-new"), Code(102),
         Limit{Text(kName63), Code(0), Text(kName64), Code(102)}}},
       Code(0),
       CreateGroups},
      {"CreateRequestForGroup",
       "CreateRequestForGroup",
       Reply::kText,
       {{"pas_phr", Kind::kText, Text("kvPHRASE-team"), Fails(102),
         Limit{Text(kName63), Succeeds(), Text(kName64), Fails(102)}}}},
      {"CreateInviteForGroup",
       "CreateInviteForGroup",
       Reply::kText,
       {{"group_name", Kind::kText, Text("alpha"), Fails(102),
         Limit{Text(kName63), Succeeds(), Text(kName64), Fails(102)}},
        {"group_data", Kind::kText, Text("<request>"), Fails(102),
         // A request decodes to at most 127 bytes; a longer one is refused.
         Limit{Text(Hex(127, 0x5A)), Fails(0, "the token rejects a made-up request"),
               Text(Hex(128, 0x5A)), Fails(102)}}},
       Succeeds(),
       [](Context& context) {
         // The groups must exist first, because the good call invites to "alpha" and the at-limit
         // call to the group with the 63-byte name.
         CreateGroups(context);
         context.values["group_data"] =
             Text(CallText("CreateRequestForGroup", Args({{"pas_phr", Text("kvPHRASE-ph")}})));
       }},
      {"AcceptInviteForGroup",
       "AcceptInviteForGroup",
       Reply::kCode,
       {{"group_name", Kind::kText, Text("team"), Code(102),
         Limit{Text(kName63), Code(0), Text(kName64), Code(102)}},
        {"pas_phr", Kind::kText, Text("kvPHRASE-team"), Code(102),
         Limit{Text(kName63), Code(113, "the invitation was made for another pass phrase"),
               Text(kName64), Code(102)}},
        {"group_data", Kind::kText, Text("<invitation>"), Code(102),
         // An invitation decodes to at most 127 bytes; a longer one is refused.
         Limit{Text(Hex(127, 0x5A)), Code(120, "the token rejects a made-up invitation"),
               Text(Hex(128, 0x5A)), Code(102)}}},
       Code(0),
       [](Context& context) {
         // The request has to be made on the token that later accepts, before the second token
         // takes over. Its phrase equals the row's `pas_phr`; the at-limit variant sends another
         // one and so expects 113.
         const std::string request =
             CallText("CreateRequestForGroup", Args({{"pas_phr", Text("kvPHRASE-team")}}));
         std::string invitation;
         // The group exists only on the second token, which is why the first can accept it as new.
         // The row also expects success under a 63-byte name, so the accepting side may choose a
         // different name from the inviting side.
         context.OnAdmin([&] {
           ASSERT_EQ(CallCode("CreateGroup", Args({{"group_name", Text("team")},
                                                   {"pas_phr", Text("kvPHRASE-team")}})),
                     0);
           invitation =
               CallText("CreateInviteForGroup",
                        Args({{"group_name", Text("team")}, {"group_data", Text(request)}}));
         });
         // ASSERT failures inside the lambda above leave only the lambda. Testing the text here
         // stops the preparation when no invitation was made.
         ASSERT_NE(invitation, "");
         context.values["group_data"] = Text(invitation);
       }},
      {"CleanCard",
       "CleanCard",
       Reply::kCode,
       {{"ver", Kind::kInt, Int(6), std::nullopt, IntLimit(Code(0)),
         Code(0, "an old version: the notepad is cleared as well")}},
       Code(0),
       [](Context&) {
         // The PIN login alone is not enough preparation for a wipe; the wipe password is verified
         // first, as in the SetDublData row.
         ASSERT_EQ(CallCode("VerifyClear", Args({{"pin", Text(kWipe)}})), 0);
       }},
      {"ReadNote",
       "ReadNote",
       Reply::kBytes,
       {{"off", Kind::kInt, Int(0), std::nullopt,
         IntLimit(BytesOf(0, "the offset lies beyond the area")),
         BytesOf(0, "the offset lies beyond the area")},
        // The area's size is the useful limit of a read: one more byte is
        // simply not there (the 32-bit maximum is read in plugin_test).
        {"size", Kind::kInt, Int(16), std::nullopt,
         Limit{Int(kNotepadArea), BytesOf(kNotepadArea), Int(kNotepadArea + 1),
               BytesOf(kNotepadArea, "the area ends first")},
         BytesOf(0, "no size")}},
       BytesOf(16)},
      {"WriteNote",
       "WriteNote",
       Reply::kCode,
       {{"off", Kind::kInt, Int(0), std::nullopt,
         Limit{Int(kNotepadArea - 16), Code(0), Int(kNotepadArea - 15),
               Code(120, "the token refuses a write past the area")},
         Code(102, "beyond the area's two-byte offsets")},
        {"data", Kind::kBytes, Bytes(ByteVector(16, 0x42)), Code(102)},
        NotRead("is_second", Kind::kFlag, Value(false))},
       Code(0)},
      {"ClearNote",
       "ClearNote",
       Reply::kCode,
       {{"ver", Kind::kInt, Int(6), std::nullopt, IntLimit(Code(0)),
         Code(0, "an old version: the header is overwritten")}},
       Code(0)},
      {"GetNoteInf",
       "GetNoteInf",
       Reply::kList,
       {{"ver", Kind::kInt, Int(6), std::nullopt, IntLimit(Succeeds()), Succeeds()},
        NotRead("is_second", Kind::kFlag, Value(false))}},
      {"ChangeNotePolicy",
       "ChangeNotePolicy",
       Reply::kCode,
       {{"ver", Kind::kInt, Int(6), std::nullopt, IntLimit(Code(0)),
         Code(125, "versions before 6 have no access policy")}},
       Code(0),
       [](Context&) {
         // The policy change is prepared with the PUK verified in addition to the PIN from the
         // login.
         ASSERT_EQ(CallCode("VerifyPUK", Args({{"pin", Text(kPuk)}})), 0);
       }},
      {"GetDublData",
       "GetDublData",
       Reply::kText,
       {{"src_puk", Kind::kText, Text(kPuk), Fails(102)}}},
      {"SetDublData",
       "SetDublData",
       Reply::kCode,
       // The duplication operations refuse an empty PUK before the token
       // is used, unlike the verify methods.
       {{"dst_puk", Kind::kText, Text(kPuk), Code(102)},
        {"data", Kind::kText, Text("<duplication data>"), Code(0, "an empty import")}},
       Code(0),
       [](Context& context) {
         // Gives the export something to carry, so the good call imports a real group and differs
         // from the empty import.
         ASSERT_EQ(CallCode("CreateGroup", Args({{"group_name", Text("copied")},
                                                 {"pas_phr", Text("kvPHRASE-ph")}})),
                   0);
         context.values["data"] = Text(CallText("GetDublData", Args({{"src_puk", Text(kPuk)}})));
         // The export must be taken before the wipe, which would remove the group. Cleaning the
         // token afterwards means the import meets an empty token and not one that already holds
         // "copied".
         ASSERT_EQ(CallCode("VerifyClear", Args({{"pin", Text(kWipe)}})), 0);
         ASSERT_EQ(CallCode("CleanCard", Args({{"ver", Int(6)}})), 0);
       }},
  };
}

// ---- Variants -------------------------------------------------------------------

struct Variant {
  std::string what;
  // Points at the row's key literal and is not owned here. For a refused variant it is also the
  // name the error message has to end with.
  const char* key;             // the argument it changes; null for the unchanged call
  std::optional<Value> value;  // its new value; none: the key is left out
  Outcome outcome;
};

// Picks values that a lenient conversion would accept, so that only a strict kind check refuses
// them: the text "1" for an integer and the integer 0 for a flag.
Value WrongKind(Kind kind) {
  switch (kind) {
    case Kind::kText:
      return Int(1);
    case Kind::kInt:
      return Text("1");
    case Kind::kFlag:
      return Int(0);
    case Kind::kBytes:
      return Text("ab");
  }
  return Value();
}

// Turns a row into calls that differ from the good one in at most one argument. VerifyPIN gives
// six: the unchanged call, three for `pin` (missing, wrong kind, empty) and two for `is_old_ver`.
// CleanCard gives seven: the unchanged call, then `ver` missing, of another kind, below the range,
// at its lowest, at its limit and one past it.
std::vector<Variant> VariantsOf(const Row& row) {
  std::vector<Variant> variants{{"as documented", nullptr, std::nullopt, row.good}};
  for (const Arg& arg : row.args) {
    const std::string key = arg.key;
    const Outcome bad = arg.not_read ? row.good : Refused();
    variants.push_back({key + " missing", arg.key, std::nullopt, bad});
    variants.push_back({key + " of another kind", arg.key, WrongKind(arg.kind), bad});
    if (arg.kind == Kind::kInt) {
      variants.push_back({key + " below the 32-bit range", arg.key, Int(kIntMin - 1), Refused()});
      // When the limit is the 32-bit range itself, its past value is this same number and the
      // limit block below adds it. Other integers, such as WriteNote's `off`, have a smaller limit
      // and need the range tested separately.
      if (!arg.limit || !(arg.limit->past == Int(kIntMax + 1))) {
        variants.push_back({key + " above the 32-bit range", arg.key, Int(kIntMax + 1), Refused()});
      }
      // An expectation and not an assertion: a row with a gap makes the test fail, yet the
      // remaining variants are still generated and run.
      EXPECT_TRUE(arg.not_read || arg.lowest.has_value())
          << row.label << " " << key << ": no outcome for the lowest value";
      if (arg.lowest) {
        variants.push_back({key + " at its lowest", arg.key, Int(kIntMin), *arg.lowest});
      }
    }
    if (arg.kind == Kind::kText || arg.kind == Kind::kBytes) {
      EXPECT_TRUE(arg.empty.has_value()) << row.label << " " << key << ": no empty outcome";
      if (arg.empty) {
        variants.push_back(
            {key + " empty", arg.key, arg.kind == Kind::kText ? Text("") : Bytes({}), *arg.empty});
      }
    }
    if (arg.limit) {
      variants.push_back({key + " at its limit", arg.key, arg.limit->at, arg.limit->at_outcome});
      variants.push_back(
          {key + " one past its limit", arg.key, arg.limit->past, arg.limit->past_outcome});
    }
  }
  return variants;
}

// ---- Checking one call -------------------------------------------------------

bool Refusal(const Outcome& outcome) {
  return outcome.type == Outcome::kRefused ||
         (outcome.type != Outcome::kBytesOf && outcome.value == 102);
}

// Checks in three stages: exactly one answer, then error or success as the reply type, then the
// content by the row's reply kind. Every ASSERT returns from here, so later lines can rely on the
// pointers they use.
void Check(const Row& row, const Variant& variant, const std::vector<MethodReply>& replies) {
  ASSERT_EQ(replies.size(), 1u) << "one answer per call";
  const MethodReply& reply = replies.front();
  const Outcome& outcome = variant.outcome;
  if (outcome.type == Outcome::kRefused) {
    const auto* error = std::get_if<MethodError>(&reply);
    ASSERT_NE(error, nullptr) << "not refused";
    EXPECT_EQ(error->code, "bad-argument");
    if (variant.key != nullptr) {
      const std::string message = error->message.value_or("");
      // The message must end with a colon, a space and the key, for example ": pin", so a refusal
      // that blames a different argument fails the test.
      EXPECT_TRUE(message.ends_with(std::string(": ") + variant.key)) << message;
    }
    return;
  }
  const auto* success = std::get_if<MethodSuccess>(&reply);
  ASSERT_NE(success, nullptr) << "not a success reply";
  const Value& result = success->result;
  bool failure_form = false;
  switch (row.reply) {
    case Reply::kCode: {
      ASSERT_NE(result.as_int32(), nullptr) << "not an int32 code";
      if (outcome.type == Outcome::kCode) {
        EXPECT_EQ(*result.as_int32(), outcome.value) << outcome.reason;
      } else if (outcome.type == Outcome::kSucceeded) {
        EXPECT_EQ(*result.as_int32(), 0);
      } else {
        // Reached for a code method whose outcome names no particular code: any nonzero number is
        // accepted as failure.
        EXPECT_NE(*result.as_int32(), 0);
      }
      return;
    }
    case Reply::kText:
      ASSERT_NE(result.as_string(), nullptr) << "not a text";
      failure_form = result.as_string()->empty();
      break;
    case Reply::kList:
      ASSERT_NE(result.as_list(), nullptr) << "not a list";
      failure_form = result.as_list()->empty();
      break;
    case Reply::kBytes:
      ASSERT_NE(result.as_bytes(), nullptr) << "not a byte block";
      // Compared and finished before the empty block is taken for a failure, since BytesOf(0) is a
      // valid answer for a read beyond the area.
      if (outcome.type == Outcome::kBytesOf) {
        EXPECT_EQ(static_cast<std::int64_t>(result.as_bytes()->size()), outcome.value)
            << outcome.reason;
        return;
      }
      failure_form = result.as_bytes()->empty();
      break;
  }
  // Catches a mistake in the table: Code() on a text, list or byte method would otherwise fall
  // through and be checked as a failure.
  ASSERT_NE(outcome.type, Outcome::kCode) << "a code for a method that replies no code";
  if (outcome.type == Outcome::kSucceeded) {
    EXPECT_FALSE(failure_form) << "the failure form; GetError: " << CallText("GetError");
    return;
  }
  EXPECT_TRUE(failure_form) << outcome.reason;
  // The reply itself is only empty here, so the reason has to be asked for in a further call,
  // which must come right after the tested one.
  if (outcome.value == 102) {
    EXPECT_EQ(CallText("GetError"), kFormatError);
  }
}

// Runs one variant from start to end: a fresh token with a login, the row's preparation, the
// argument map with the single change, the call, then the comparison of token and folder before
// the reply is judged.
void RunVariant(const Row& row, const Variant& variant) {
  SCOPED_TRACE(std::string(row.label) + ": " + variant.what);
  Context context;
  Context::Login();
  if (row.prepare) {
    row.prepare(context);
    // An ASSERT inside the preparation returns only from that function, so the failure has to be
    // asked for here. Going on would send placeholder texts and report misleading errors.
    if (::testing::Test::HasFatalFailure()) {
      return;
    }
  }
  const fs::path output = context.Out("scratch/out.bin");
  // The folder has to exist beforehand, so that a call which should write its file is not stopped
  // by a missing directory.
  fs::create_directories(output.parent_path());
  Value::Map map;
  for (const Arg& arg : row.args) {
    Value value = arg.good;
    // The order decides which value is sent: one made by the preparation, else the output path for
    // the marker, else the row's good value. The variant's change comes last and replaces any of
    // them.
    if (auto found = context.values.find(arg.key); found != context.values.end()) {
      value = found->second;
    } else if (value == Text("<output>")) {
      value = Text(output.string());
    }
    if (variant.key != nullptr && std::string(variant.key) == arg.key) {
      if (!variant.value) {
        // Leaves the key out of the map altogether, which is not the same as sending it with an
        // empty value.
        continue;
      }
      value = *variant.value;
    }
    map.emplace_back(Value(arg.key), std::move(value));
  }
  // Taken after the login and the preparation, so that their changes to the token are part of the
  // baseline and only the tested call can make a difference.
  const std::string state_before = context.State();
  const std::vector<MethodReply> replies = CallAll(row.method, Value(std::move(map)));
  // Has to come before Check, which may call GetError; this way the comparison covers the tested
  // call alone.
  if (Refusal(variant.outcome)) {
    // The state file holds the token's keys: compared, never printed.
    EXPECT_TRUE(context.State() == state_before) << "a refused call changed the token";
    EXPECT_FALSE(fs::exists(output)) << "a refused call wrote its output";
  }
  Check(row, variant, replies);
}

TEST(PluginBadCalls, EveryArgumentMissingWrongEmptyAtAndPastItsLimit) {
  for (const Row& row : Rows()) {
    for (const Variant& variant : VariantsOf(row)) {
      RunVariant(row, variant);
    }
  }
}

// An argument value that is not a map at all: refused, whatever the method.
TEST(PluginBadCalls, ArgumentsThatAreNotAMapAreRefused) {
  for (const Row& row : Rows()) {
    for (const Value& arguments : {Value(), Value("pin"), Value(Value::List{Value("pin")})}) {
      SCOPED_TRACE(row.label);
      // There is deliberately no login here: the refusal has to come from the shape of the
      // arguments, before the state of the token matters.
      Context context;
      const std::string state_before = context.State();
      const std::vector<MethodReply> replies = CallAll(row.method, arguments);
      ASSERT_EQ(replies.size(), 1u);
      const auto* error = std::get_if<MethodError>(&replies.front());
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->code, "bad-argument");
      EXPECT_TRUE(context.State() == state_before);
    }
  }
}

// Methods without arguments read none: any argument value gets the same
// single answer as none.
TEST(PluginBadCalls, MethodsWithoutArgumentsIgnoreWhateverIsSent) {
  // One token serves all the methods, and each is called five times on it, once plain and four
  // times with arguments. The comparison therefore also needs a repeated call to give the same
  // answer, including for CreateNote. A method whose answer changes from call to call would not
  // fit this list.
  Context context;
  Context::Login();
  for (const char* method : {"Init", "CheckReader", "GetSN", "GetCardVer", "GetDefPUKFlag",
                             "GetError", "GetGroupList", "RepareTracBuf", "CreateNote"}) {
    SCOPED_TRACE(method);
    const std::vector<MethodReply> plain = CallAll(method);
    ASSERT_EQ(plain.size(), 1u);
    for (const Value& arguments :
         {Args({}), Args({{"isNFC", Value(true)}}), Value("x"), Value(Value::List{Int(1)})}) {
      const std::vector<MethodReply> replies = CallAll(method, arguments);
      ASSERT_EQ(replies.size(), 1u);
      // Compares the complete reply, error or success, so the test needs no expected value per
      // method and also holds where the plain call itself fails.
      EXPECT_EQ(replies.front(), plain.front());
    }
  }
}

}  // namespace
