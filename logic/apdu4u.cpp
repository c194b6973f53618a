// The token command set: one function per command of the card application.
// Each checks its arguments, builds the APDU from its template, exchanges it
// with Transmit, translates the status words the token uses for its own
// conditions, hands out the answer by its size rule, and wipes its buffers.

#include <cstring>

#include "apdu_internal.h"
#include "context.h"
#include "reader_struct.h"
#include "result_codes.h"
#include "secure_wipe.h"
#include "token_ids.h"

using namespace kelvo;

namespace {

using Template = uint8_t[5];

// Each template holds its bytes in the order in which the Command setters index them: CLA, INS,
// P1, P2, P3. The last byte goes out as written unless the function calls SetLc or P3, and several
// functions replace other header bytes before sending.
constexpr Template get_ch_cmd = {0x00, 0x84, 0x00, 0x00, 0x00};
constexpr Template select_aid_cmd = {0x00, 0xA4, 0x04, 0x0C, 0x00};
constexpr Template select_cmd = {0x00, 0xA4, 0x00, 0x0C, 0x00};
constexpr Template select_cmd_fcp = {0x00, 0xA4, 0x00, 0x00, 0x00};
constexpr Template verify_cmd = {0x00, 0x20, 0x00, 0x00, 0x00};
constexpr Template ch_ref_data_cmd = {0x00, 0x24, 0x01, 0x00, 0x00};
constexpr Template reset_counter_cmd = {0x00, 0x2C, 0x03, 0x00, 0x00};
// The two serial number templates differ only in the last byte; APDU_GetSN picks one by the
// reader's protocol.
constexpr Template validate_card_sn_t0 = {0x80, 0xFE, 0x06, 0x00, 0x00};
constexpr Template validate_card_sn = {0x80, 0xFE, 0x06, 0x00, 0x07};
constexpr Template read_binary_cmd = {0x00, 0xB0, 0x00, 0x00, 0x00};
constexpr Template update_binary_cmd = {0x00, 0xD6, 0x00, 0x00, 0x00};
constexpr Template mse_reset_cmd = {0x00, 0x22, 0xF3, 0x00, 0x00};
constexpr Template mse_set_cmd = {0x00, 0x22, 0x01, 0x00, 0x00};
constexpr Template pso_enc_cmd = {0x00, 0x2A, 0x86, 0x80, 0x00};
constexpr Template pso_dec_cmd = {0x00, 0x2A, 0x80, 0x86, 0x00};
constexpr Template gen_ses_key_cmd = {0x80, 0x36, 0x00, 0x00, 0x00};
constexpr Template get_dubl_cmd = {0x80, 0x34, 0x01, 0x00, 0x00};
constexpr Template set_dubl_cmd = {0x80, 0x34, 0x02, 0x00, 0x00};
constexpr Template validate_card_model = {0x80, 0xFE, 0x00, 0x00, 0x00};
constexpr uint8_t ST23_L80_MODEL_STR[9] = {0x80, 0x07, 'S', 'T', '2', '3', 'L', '8', '0'};
constexpr Template get_group_name_list_cmd_old = {0x90, 0x3A, 0x05, 0x00, 0x00};
constexpr Template get_group_name_list_cmd = {0x90, 0x3A, 0x06, 0x00, 0x00};
constexpr Template create_group_cmd = {0x80, 0x3A, 0x01, 0x00, 0x00};
constexpr Template change_pas_phr_group_cmd = {0x80, 0x3A, 0x05, 0x00, 0x00};
constexpr Template rename_group_cmd = {0x80, 0x3A, 0x03, 0x00, 0x00};
constexpr Template delete_group_cmd = {0x80, 0x3A, 0x02, 0x00, 0x00};
constexpr Template select_group_cmd = {0x80, 0x3A, 0x04, 0x00, 0x00};
constexpr Template create_request_cmd = {0x80, 0x3C, 0x01, 0x00, 0x00};
constexpr Template create_invite_cmd = {0x80, 0x3C, 0x02, 0x00, 0x00};
constexpr Template accept_invite_cmd = {0x80, 0x3C, 0x03, 0x00, 0x00};
constexpr Template clear_cmd = {0x80, 0x38, 0x00, 0x00, 0x00};
constexpr Template clear_note_cmd = {0x80, 0x38, 0x02, 0x00, 0x00};
constexpr Template note_policy_cmd = {0x80, 0x32, 0x00, 0x00, 0x00};
constexpr Template create_file_cmd = {0x00, 0xE0, 0x00, 0x00, 0x00};

// File control parameters for CREATE FILE: transparent files with their size
// and security attributes.
constexpr uint8_t fcp_trac_buffer[21] = {0x62, 0x13, 0x80, 0x02, 0x01, 0x00, 0x82,
                                         0x01, 0x01, 0x83, 0x02, 0xF1, 0x90, 0x86,
                                         0x06, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
// The two notepad blocks differ only in bytes 4 and 5, counted from zero. They must keep the same
// size, because APDU_CreateBFNote sends either one with a single sizeof.
constexpr uint8_t fcp_notepad_large[21] = {0x62, 0x13, 0x80, 0x02, 0xFF, 0x00, 0x82,
                                           0x01, 0x01, 0x83, 0x02, 0xF2, 0x10, 0x86,
                                           0x06, 0x00, 0xFF, 0xFF, 0x05, 0x05, 0x05};
constexpr uint8_t fcp_notepad_small[21] = {0x62, 0x13, 0x80, 0x02, 0x30, 0xA0, 0x82,
                                           0x01, 0x01, 0x83, 0x02, 0xF2, 0x10, 0x86,
                                           0x06, 0x00, 0xFF, 0xFF, 0x05, 0x05, 0x05};

// Goes into CLA for each chunk of an encipher or decipher sequence except the last, which uses
// 0x00.
constexpr uint8_t kClaChained = 0x10;
constexpr uint8_t kClaProprietaryData = 0x90;
constexpr uint8_t kInsReadBinaryOffset = 0xB1;
constexpr uint8_t kInsUpdateBinaryOffset = 0xD7;
constexpr uint8_t kTagOffset = 0x54;
constexpr uint8_t kTagData = 0x53;
constexpr uint8_t kLengthFollows = 0x81;
constexpr uint8_t kNoPadding = 0x02;
// The wrapping takes up to 7 bytes: 4 for the offset object, then tag, 0x81 and length. 248 + 7 =
// 255 just fills kMaxCommandData.
constexpr uint8_t kMaxUpdateLength = 248;
// Lc is a single byte, so one command carries at most 255 data bytes.
constexpr std::size_t kMaxCommandData = 255;
constexpr std::size_t kAnswerSize = 256;

// One command APDU under construction. Command data may be a password, a
// pass phrase or secret token data, so every command buffer is wiped when
// the function that built it returns.
class Command {
 public:
  // `header` is a reference to an array, so sizeof gives its 5 bytes and not the size of a
  // pointer. Data appended later start right behind them.
  explicit Command(const Template& header) { std::memcpy(bytes_, header, sizeof header); }
  ~Command() { SecureWipe(bytes_, sizeof bytes_); }
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  Command& Cla(uint8_t value) { return Set(0, value); }
  Command& Ins(uint8_t value) { return Set(1, value); }
  Command& P1(uint8_t value) { return Set(2, value); }
  Command& P2(uint8_t value) { return Set(3, value); }
  Command& P3(uint8_t value) { return Set(4, value); }
  // Does not check for room: everything appended to one command must total at most kMaxCommandData
  // bytes. Callers keep to this through one-byte lengths and, where they join parts or add
  // wrapping, through their own limits.
  Command& Append(const uint8_t* data, std::size_t length) {
    std::memcpy(bytes_ + length_, data, length);
    length_ += length;
    return *this;
  }
  Command& Append(uint8_t value) { return Append(&value, 1); }
  // Sets Lc to the number of data bytes appended so far.
  Command& SetLc() { return P3(static_cast<uint8_t>(length_ - 5)); }

  // Sends the header and whatever was appended; without data just the five header bytes go out.
  // `answer_length` carries the buffer's capacity in and the received count out.
  uint32_t Send(ReaderStruct* reader, uint8_t* answer = nullptr,
                uint64_t* answer_length = nullptr) const {
    return Transmit(bytes_, static_cast<uint32_t>(length_), answer, answer_length, reader);
  }

 private:
  Command& Set(std::size_t index, uint8_t value) {
    bytes_[index] = value;
    return *this;
  }
  uint8_t bytes_[5 + kMaxCommandData] = {};
  std::size_t length_ = 5;
};

// A 256-byte answer buffer, wiped when it goes out of scope.
struct Answer {
  Answer() = default;
  // Announces a smaller capacity to Transmit while the buffer itself stays at 256 bytes, so
  // `capacity` must not exceed kAnswerSize.
  explicit Answer(uint64_t capacity) : length(capacity) {}
  ~Answer() { SecureWipe(bytes, sizeof bytes); }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  // Afterwards `length` is the received count and no longer the capacity, so use a fresh Answer
  // for each exchange.
  uint32_t Receive(const Command& command, ReaderStruct* reader) {
    return command.Send(reader, bytes, &length);
  }
  uint8_t bytes[kAnswerSize] = {};
  uint64_t length = kAnswerSize;
};

// Result of Transmit 0 stays 0, 5 stays 5, anything else is a
// communication failure.
uint32_t Standard(uint32_t transmitted) {
  return transmitted == kOk || transmitted == kStatusWord ? transmitted : kCommunication;
}

// The token's own status words are checked after a result of 0 or 5.
bool Answered(uint32_t transmitted) {
  return transmitted == kOk || transmitted == kStatusWord;
}

// The low four bits hold the remaining attempts and are masked off: 0x63C2 and 0x63C0 both match,
// 0x6983 does not.
bool IsRetryCounter(uint16_t sw) {
  return (sw & 0xFFF0) == 0x63C0;
}

// Copy-or-8: the caller learns the answer's length; an answer longer than
// the caller's buffer is not copied.
uint32_t CopyOr8(const Answer& answer, uint8_t* out, uint64_t* out_length) {
  // The capacity must be saved before *out_length is overwritten. With room for 16 bytes and an
  // answer of 32, the caller gets length 32, kBufferTooSmall and an untouched buffer.
  const uint64_t capacity = *out_length;
  *out_length = answer.length;
  if (answer.length > capacity) {
    return kBufferTooSmall;
  }
  std::memcpy(out, answer.bytes, answer.length);
  return kOk;
}

// Truncate: copy up to the caller's length, lowering it to a shorter answer.
template <typename Length>
void CopyTruncated(const uint8_t* data, uint64_t data_length, uint8_t* out, Length* out_length) {
  // A negative signed length would turn into a huge unsigned one here, so callers with int32_t
  // lengths refuse negative values first. With room for 100 bytes, a 40-byte answer lowers the
  // length to 40, while a 200-byte answer is cut to 100.
  if (data_length < static_cast<uint64_t>(*out_length)) {
    *out_length = static_cast<Length>(data_length);
  }
  std::memcpy(out, data, static_cast<std::size_t>(*out_length));
}

bool Present(const uint8_t* data, uint8_t length) {
  return data != nullptr && length != 0;
}

// A status word of the token's own and the result code it stands for.
struct StatusCode {
  uint16_t sw;
  uint32_t code;
};

// After a result of 0 or 5 a listed status word gives its code; otherwise
// the standard mapping stands.
template <std::size_t N>
uint32_t Translate(uint32_t transmitted, const ReaderStruct* reader, const StatusCode (&table)[N]) {
  // The status word is consulted only if the token answered. For example, 0x6A88 with
  // kNamedGroupStatus gives kGroupNotFound, while an unlisted word after result 5 stays
  // kStatusWord.
  if (Answered(transmitted)) {
    const uint16_t sw = GetSW(reader);
    for (const StatusCode& entry : table) {
      if (entry.sw == sw) {
        return entry.code;
      }
    }
  }
  return Standard(transmitted);
}

// The tables are kept per command because a word is translated only where it is listed. Creation
// reports two different words as kNoRoomForGroup.
constexpr StatusCode kCreateGroupStatus[] = {
    {0x6984, kGroupExists}, {0x6B00, kNoRoomForGroup}, {0x6A84, kNoRoomForGroup}};
// Re-keying a group and inviting into it are the administrator's.
constexpr StatusCode kAdminGroupStatus[] = {{0x6A88, kGroupNotFound}, {0x6985, kAdminOnly}};
// Has no entry for 0x6A84, so that word stays a plain kStatusWord here, unlike in creation and
// acceptance.
constexpr StatusCode kRenameGroupStatus[] = {{0x6A88, kGroupNotFound}, {0x6984, kGroupExists}};
constexpr StatusCode kNamedGroupStatus[] = {{0x6A88, kGroupNotFound}};
constexpr StatusCode kAcceptStatus[] = {{0x6984, kGroupExists}, {0x6A84, kNoRoomForGroup}};
// Gives 0x6700 the same result code that APDU_VerifyPassword gives it, so callers handle a bad
// length alike in both.
constexpr StatusCode kChangeKeyStatus[] = {{0x6700, kWrongPasswordLength}};

// Group commands whose data are two or three caller parts: every part must
// be present and the whole must fit one command.
bool PartsFit(const uint8_t* first, uint8_t first_length, const uint8_t* second,
              uint8_t second_length, const uint8_t* third = nullptr, uint8_t third_length = 0,
              bool with_third = false) {
  // The sum is formed as a size_t, so parts of 200 and 100 bytes count as 300 and are refused.
  // SendData relies on this check, since Append has none.
  return Present(first, first_length) && Present(second, second_length) &&
         (!with_third || Present(third, third_length)) &&
         std::size_t{first_length} + second_length + third_length <= kMaxCommandData;
}

// Joins the parts back to back under one Lc, with nothing between them: parts of 10 and 20 bytes
// give Lc 30. Any framing the token needs must already be in the caller's bytes.
uint32_t SendData(const Template& header, ReaderStruct* reader, const uint8_t* first,
                  uint8_t first_length, const uint8_t* second = nullptr, uint8_t second_length = 0,
                  const uint8_t* third = nullptr, uint8_t third_length = 0) {
  Command command(header);
  command.Append(first, first_length);
  // A null second or third part is left out, which lets the commands that take just a group name
  // share this function.
  if (second != nullptr) {
    command.Append(second, second_length);
  }
  if (third != nullptr) {
    command.Append(third, third_length);
  }
  return command.SetLc().Send(reader);
}

// Group request and invitation: the raw exchange result is kept in
// last_error, the answer goes out with a one-byte copy-or-8.
uint32_t ExchangeGroupBlob(const Template& header, ReaderStruct* reader, const uint8_t* data,
                           uint8_t length, uint8_t* out, uint8_t* out_length, bool invitation) {
  // A refused argument returns before the exchange, so last_error keeps its earlier value.
  if (!Present(data, length) || out == nullptr || out_length == nullptr || *out_length == 0) {
    return kInvalidArgument;
  }
  Command command(header);
  command.Append(data, length).SetLc();
  Answer answer;
  const uint32_t transmitted = answer.Receive(command, reader);
  // Stored before translation, so last_error can be 5 while the caller receives a more specific
  // code such as kAdminOnly.
  last_error = transmitted;
  if (transmitted != kOk) {
    // Only invitations use the administrator's table; a refused request stays kStatusWord. On this
    // path *out_length keeps the caller's value.
    return invitation ? Translate(transmitted, reader, kAdminGroupStatus) : Standard(transmitted);
  }
  // One byte cannot express 256, so such an answer is reported as 255. As the capacity is at most
  // 255 too, that answer is refused and never cut short.
  const uint8_t capacity = *out_length;
  *out_length = static_cast<uint8_t>(answer.length > 0xFF ? 0xFF : answer.length);
  if (answer.length > capacity) {
    return kBufferTooSmall;
  }
  std::memcpy(out, answer.bytes, answer.length);
  return kOk;
}

// GET CHALLENGE for `length` bytes; *received becomes the count that came.
uint32_t Challenge(ReaderStruct* reader, uint8_t* out, uint8_t length, uint64_t* received) {
  // The command has no data, so P3 states how many bytes are wanted. The answer goes straight into
  // the caller's buffer, which must hold `length` bytes and is not wiped here.
  Command command(get_ch_cmd);
  command.P3(length);
  *received = length;
  return command.Send(reader, out, received);
}

}  // namespace

uint32_t kelvo::GetChallengeExact(ReaderStruct* reader, uint8_t* out, uint8_t length) {
  uint64_t received = 0;
  const uint32_t result = Challenge(reader, out, length, &received);
  if (result != kOk) {
    return Standard(result);
  }
  // kOk promises that all the bytes arrived. If 8 were asked for and 5 came, the result is
  // kInternal and `out` must not be used as a challenge.
  return received == length ? kOk : kInternal;
}

extern "C" {

// ---- Basic and file commands -------------------------------------------

uint32_t APDU_GetChallenge(ReaderStruct* reader, uint8_t* out, uint8_t length) {
  uint64_t received = length;
  // The raw Transmit result goes back without the Standard mapping, and the count stays here; use
  // GetChallengeExact where the exact number of bytes matters.
  return Challenge(reader, out, length, &received);
}

uint32_t APDU_SelectApplication(ReaderStruct* reader) {
  Command command(select_aid_cmd);
  // No answer buffer is passed: success means that the application named by df_aid is selected,
  // and later commands then act within it.
  return Standard(command.Append(df_aid, sizeof df_aid).SetLc().Send(reader));
}

uint32_t APDU_Select(ReaderStruct* reader, const uint8_t* file_id, uint8_t id_length) {
  if (!Present(file_id, id_length)) {
    return kInvalidArgument;
  }
  Command command(select_cmd);
  return Standard(command.Append(file_id, id_length).SetLc().Send(reader));
}

uint32_t APDU_Select_FCP(ReaderStruct* reader, const uint8_t* file_id, uint8_t id_length,
                         uint8_t* out, int32_t* out_length) {
  if (!Present(file_id, id_length) || out == nullptr || out_length == nullptr || *out_length <= 0) {
    return kInvalidArgument;
  }
  Command command(select_cmd_fcp);
  command.Append(file_id, id_length).SetLc();
  Answer answer;
  const uint32_t result = Standard(answer.Receive(command, reader));
  // *out_length changes only on kOk, when it becomes the number of bytes copied. After a failure
  // it still holds the caller's capacity.
  if (result == kOk) {
    CopyTruncated(answer.bytes, answer.length, out, out_length);
  }
  return result;
}

uint32_t APDU_GetSN(ReaderStruct* reader, uint8_t* out, uint8_t out_size) {
  // Checked against `out_size` first, because the copy below always writes seven bytes.
  constexpr uint8_t kSerialLength = 7;
  if (out == nullptr || out_size < kSerialLength) {
    return kInvalidArgument;
  }
  Command command(IsReaderProtocolT0(reader) ? validate_card_sn_t0 : validate_card_sn);
  Answer answer(kSerialLength);
  const uint32_t transmitted = answer.Receive(command, reader);
  if (transmitted != kOk) {
    return Standard(transmitted);
  }
  // A shorter serial number is a failure, so the caller never gets one padded with the buffer's
  // zeros.
  if (answer.length < kSerialLength) {
    return kReaderFailure;
  }
  std::memcpy(out, answer.bytes, kSerialLength);
  return kOk;
}

uint32_t APDU_ReadBinary(ReaderStruct* reader, uint8_t* out, int32_t* length, uint16_t offset) {
  if (out == nullptr || length == nullptr || *length <= 0) {
    return kInvalidArgument;
  }
  Command command(read_binary_cmd);
  // The offset travels as a data object instead of in P1 and P2, which needs the other INS byte.
  // Offset 0x0123 is sent as 54 02 01 23 with Lc 4.
  command.Ins(kInsReadBinaryOffset)
      .Append(kTagOffset)
      .Append(2)
      .Append(static_cast<uint8_t>(offset >> 8))
      .Append(static_cast<uint8_t>(offset & 0xFF))
      .SetLc();
  Answer answer;
  const uint32_t result = Standard(answer.Receive(command, reader));
  if (result != kOk) {
    return result;
  }
  // The data come wrapped in a discretionary data object (53 L or 53 81 L);
  // an unwrapped answer is taken whole.
  const uint8_t* data = answer.bytes;
  uint64_t data_length = answer.length;
  if (answer.length > 0 && answer.bytes[0] == kTagData) {
    // `start` is the index of the first data byte, and the length byte stands just before it. For
    // 53 05 the data start at index 2 with length 5; for 53 81 90 they start at index 3 with
    // length 144.
    std::size_t start = 2;
    if (answer.length >= 2 && answer.bytes[1] == kLengthFollows) {
      start = 3;
    }
    // Refuses an answer that ends before its length byte, such as a lone 53, so that the next step
    // reads a byte that really came.
    if (answer.length < start) {
      return kInternal;
    }
    data_length = answer.bytes[start - 1];
    // A declared length beyond the answer would read past what came back.
    if (start + data_length > answer.length) {
      return kInternal;
    }
    data = answer.bytes + start;
  }
  // Bytes behind the declared length are dropped. *length may come back lower than asked, so a
  // caller reading a longer file must advance its offset by the returned value.
  CopyTruncated(data, data_length, out, length);
  return kOk;
}

uint32_t APDU_UpdateBinary(ReaderStruct* reader, const uint8_t* data, uint8_t length,
                           uint16_t offset) {
  // Longer data must be split by the caller, who moves `offset` on for each piece.
  if (!Present(data, length) || length > kMaxUpdateLength) {
    return kInvalidArgument;
  }
  Command command(update_binary_cmd);
  command.Ins(kInsUpdateBinaryOffset)
      .Append(kTagOffset)
      .Append(2)
      .Append(static_cast<uint8_t>(offset >> 8))
      .Append(static_cast<uint8_t>(offset & 0xFF))
      .Append(kTagData);
  // Lengths from 128 need the 0x81 prefix: 100 bytes go out behind 53 64, 200 bytes behind 53 81
  // C8. APDU_ReadBinary accepts both forms.
  if (length >= 128) {
    command.Append(kLengthFollows);
  }
  return Standard(command.Append(length).Append(data, length).SetLc().Send(reader));
}

uint32_t APDU_GetCardModel(ReaderStruct* reader, int32_t* model) {
  if (model == nullptr) {
    return kInvalidArgument;
  }
  *model = 0;
  Command command(validate_card_model);
  Answer answer;
  const uint32_t transmitted = answer.Receive(command, reader);
  // Ten bytes must have come although nine are compared. An unrecognised model is no error: the
  // result stays kOk and the model stays 0.
  if (transmitted == kOk && answer.length >= 10 &&
      std::memcmp(answer.bytes, ST23_L80_MODEL_STR, sizeof ST23_L80_MODEL_STR) == 0) {
    *model = kModelST23L80;
  }
  // This is the raw Transmit result, not mapped by Standard, so callers may see codes other than
  // kOk, kStatusWord and kCommunication.
  return transmitted;
}

uint32_t APDU_GetCardVer(ReaderStruct* reader, int32_t* version) {
  if (version == nullptr) {
    return kInvalidArgument;
  }
  // The version file must be selected before the read, because the read command names no file.
  // Once this succeeds, that file stays selected, and callers must select their own again.
  Command select(select_cmd);
  const uint32_t selected = select.Append(kFileVersion, sizeof kFileVersion).SetLc().Send(reader);
  if (selected == kStatusWord) {
    *version = 0;  // tokens of version 0 have no version file
    return kOk;
  }
  if (selected != kOk) {
    return kCommunication;
  }
  Command read(read_binary_cmd);
  Answer answer;
  // The version is exactly two bytes, high byte first: 01 02 gives 0x0102, which is 258. A refusal
  // by the token counts as kCommunication here, since the file was just selected.
  if (answer.Receive(read, reader) != kOk || answer.length != 2) {
    return kCommunication;
  }
  *version = (answer.bytes[0] << 8) | answer.bytes[1];
  return kOk;
}

uint16_t APDU_GetSW(const ReaderStruct* reader) {
  // Gives the token's own word behind a kStatusWord result; read it before the next command on the
  // same reader.
  return GetSW(reader);
}

// ---- Password commands --------------------------------------------------

uint32_t APDU_VerifyPassword(ReaderStruct* reader, uint8_t key_ref, const uint8_t* password,
                             uint8_t length) {
  // Password and length must be both present or both absent. With neither, an empty VERIFY goes
  // out, which asks for the state without presenting a password.
  if ((password == nullptr) != (length == 0)) {
    return kInvalidArgument;
  }
  Command command(verify_cmd);
  command.P2(key_ref);
  if (password != nullptr) {
    command.Append(password, length).SetLc();
  }
  const uint32_t transmitted = command.Send(reader);
  if (Answered(transmitted)) {
    const uint16_t sw = GetSW(reader);
    // Any counter value means a wrong password, so 0x63C2 gives kWrongPassword. The count itself
    // is not returned; APDU_GetKeyAttempts fetches it.
    if (IsRetryCounter(sw)) {
      return kWrongPassword;
    }
    if (sw == 0x6983) {
      return kPasswordBlocked;
    }
    if (sw == 0x6700) {
      return kWrongPasswordLength;
    }
  }
  return Standard(transmitted);
}

uint32_t APDU_ChangeKey(ReaderStruct* reader, uint8_t key_ref, const uint8_t* value,
                        uint8_t length) {
  if (!Present(value, length)) {
    return kInvalidArgument;
  }
  Command command(ch_ref_data_cmd);
  // Send runs while the arguments are evaluated, so the status word that Translate reads belongs
  // to this command.
  return Translate(command.P2(key_ref).Append(value, length).SetLc().Send(reader), reader,
                   kChangeKeyStatus);
}

uint32_t APDU_UnblockKey(ReaderStruct* reader, uint8_t key_ref) {
  Command command(reset_counter_cmd);
  // Only the header is sent, with neither a code nor a new password. Any right the token demands
  // for this must have been obtained by an earlier command.
  return Standard(command.P2(key_ref).Send(reader));
}

uint32_t APDU_GetKeyAttempts(ReaderStruct* reader, uint8_t key_ref, uint32_t* count) {
  if (count == nullptr) {
    return kInvalidArgument;
  }
  Command command(verify_cmd);
  // A VERIFY without data asks for the counter and presents no password.
  const uint32_t transmitted = command.P2(key_ref).Send(reader);
  if (!Answered(transmitted)) {
    return kCommunication;
  }
  *count = 0;
  // The token accepted the empty VERIFY and gave no counter. A count of 0 with kOk therefore does
  // not by itself mean that the key is blocked.
  if (transmitted == kOk) {
    return kOk;
  }
  const uint16_t sw = GetSW(reader);
  // The low four bits are the count: 0x63C3 gives 3. Other words, 0x6983 among them, end as
  // kStatusWord with the count at 0.
  if (IsRetryCounter(sw)) {
    *count = sw & 0x0F;
    return kOk;
  }
  return kStatusWord;
}

// ---- Cryptographic commands ---------------------------------------------

uint32_t APDU_MSEReset(ReaderStruct* reader) {
  Command command(mse_reset_cmd);
  return Standard(command.Send(reader));
}

uint32_t APDU_MSESetEnc(ReaderStruct* reader, uint8_t tag, uint8_t value) {
  Command command(mse_set_cmd);
  // Two objects of three bytes each, in the form tag, length 1, value. The first comes from the
  // caller and the second is fixed, so Lc is 6.
  const uint8_t data[6] = {tag, 0x01, value, 0x8C, 0x01, 0x03};
  return Standard(command.P1(0xC1).P2(0xB8).Append(data, sizeof data).SetLc().Send(reader));
}

// The token enciphers or deciphers a chunk into exactly as many bytes, so
// `out` holds `length` bytes; an answer of any other length is refused
// rather than copied past the caller's buffer or left half-filled.
uint32_t APDU_PSO_Enc(ReaderStruct* reader, const uint8_t* data, uint8_t length, uint8_t* out,
                      bool last) {
  if (!Present(data, length) || out == nullptr) {
    return kInvalidArgument;
  }
  Command command(pso_enc_cmd);
  // `last` must be true for the final chunk and false for those before it, since CLA is how the
  // token learns that more chunks follow.
  command.Cla(last ? 0x00 : kClaChained).Append(data, length).SetLc();
  // With the padding indicator in front, a 255-byte chunk comes back as 256 bytes, which exactly
  // fills this buffer.
  Answer answer;
  const uint32_t transmitted = answer.Receive(command, reader);
  if (transmitted != kOk) {
    return Standard(transmitted);
  }
  // The first byte of the answer is the padding indicator.
  if (answer.length != std::size_t{length} + 1) {
    return kInternal;
  }
  std::memcpy(out, answer.bytes + 1, length);
  return kOk;
}

uint32_t APDU_PSO_Dec(ReaderStruct* reader, const uint8_t* data, uint8_t length, uint8_t* out,
                      bool last) {
  // The largest chunk is 254 bytes, one less than for enciphering. This test comes first, so a
  // length of 255 gives kInternal even when a pointer is null.
  if (length == kMaxCommandData) {
    return kInternal;  // no room left for the padding indicator
  }
  if (!Present(data, length) || out == nullptr) {
    return kInvalidArgument;
  }
  Command command(pso_dec_cmd);
  // The indicator precedes the data and counts in Lc: a 254-byte chunk is sent with Lc 255.
  command.Cla(last ? 0x00 : kClaChained).Append(kNoPadding).Append(data, length).SetLc();
  Answer answer;
  const uint32_t transmitted = answer.Receive(command, reader);
  if (transmitted != kOk) {
    return Standard(transmitted);
  }
  // Unlike in APDU_PSO_Enc, the answer carries no indicator byte, so its length must equal that of
  // the chunk.
  if (answer.length != length) {
    return kInternal;
  }
  std::memcpy(out, answer.bytes, length);
  return kOk;
}

uint32_t APDU_GenSesKey(ReaderStruct* reader, const uint8_t* data, uint8_t length,
                        uint8_t key_selector, uint8_t* out, uint64_t* out_length) {
  if ((data == nullptr && length != 0) || out == nullptr || out_length == nullptr) {
    return kInvalidArgument;
  }
  Command command(gen_ses_key_cmd);
  // P1 separates the two uses of this template: 0x01 here, 0x02 in APDU_SetSesKey.
  command.P1(0x01).P2(key_selector);
  // Data are optional. Without them the bare header goes out, and Append is never given a null
  // pointer.
  if (length != 0) {
    command.Append(data, length).SetLc();
  }
  Answer answer;
  const uint32_t transmitted = answer.Receive(command, reader);
  if (transmitted != kOk) {
    return Standard(transmitted);
  }
  // If the buffer is too small, this answer is lost: Answer wipes it on return, and another call
  // sends the command again.
  return CopyOr8(answer, out, out_length);
}

uint32_t APDU_SetSesKey(ReaderStruct* reader, const uint8_t* first, uint8_t first_length,
                        const uint8_t* second, uint8_t second_length, uint8_t key_selector,
                        uint8_t* out, uint64_t* out_length) {
  // Either part may be left out, but a null pointer is accepted only with length 0. Together they
  // must fit one command.
  if ((first == nullptr && first_length != 0) || (second == nullptr && second_length != 0) ||
      std::size_t{first_length} + second_length > kMaxCommandData) {
    return kInvalidArgument;
  }
  Command command(gen_ses_key_cmd);
  command.P1(0x02).P2(key_selector);
  if (first_length != 0) {
    command.Append(first, first_length);
  }
  if (second_length != 0) {
    command.Append(second, second_length);
  }
  command.SetLc();
  Answer answer;
  const uint32_t transmitted = answer.Receive(command, reader);
  if (!Answered(transmitted)) {
    return kCommunication;
  }
  // The output is optional here: with a null `out` or `out_length` the caller gets just the
  // result, which at this point can only be kOk or kStatusWord.
  if (out == nullptr || out_length == nullptr || transmitted != kOk) {
    return transmitted;
  }
  return CopyOr8(answer, out, out_length);
}

// ---- Group commands -----------------------------------------------------

uint32_t APDU_GetGroupNameList(ReaderStruct* reader, uint8_t* out, uint64_t* length,
                               uint32_t card_version) {
  if (out == nullptr || length == nullptr || *length == 0) {
    return kInvalidArgument;
  }
  // Tokens up to version 2 get the old form of the command, so pass the version read by
  // APDU_GetCardVer.
  Command command(card_version <= 2 ? get_group_name_list_cmd_old : get_group_name_list_cmd);
  Answer answer;
  const uint32_t result = Standard(answer.Receive(command, reader));
  if (result == kOk) {
    // A list longer than the buffer is cut and still gives kOk, so an unchanged *length can mean
    // that names are missing.
    CopyTruncated(answer.bytes, answer.length, out, length);
  }
  return result;
}

uint32_t APDU_CreateGroup(ReaderStruct* reader, const uint8_t* first, uint8_t first_length,
                          const uint8_t* second, uint8_t second_length) {
  if (!PartsFit(first, first_length, second, second_length)) {
    return kInvalidArgument;
  }
  // Word 0x6984 becomes kGroupExists, so the caller can tell a duplicate name from a token without
  // room.
  return Translate(SendData(create_group_cmd, reader, first, first_length, second, second_length),
                   reader, kCreateGroupStatus);
}

uint32_t APDU_ChangePasPhrGroup(ReaderStruct* reader, const uint8_t* first, uint8_t first_length,
                                const uint8_t* second, uint8_t second_length) {
  if (!PartsFit(first, first_length, second, second_length)) {
    return kInvalidArgument;
  }
  return Translate(
      SendData(change_pas_phr_group_cmd, reader, first, first_length, second, second_length),
      reader, kAdminGroupStatus);
}

uint32_t APDU_RenameGroup(ReaderStruct* reader, const uint8_t* first, uint8_t first_length,
                          const uint8_t* second, uint8_t second_length) {
  if (!PartsFit(first, first_length, second, second_length)) {
    return kInvalidArgument;
  }
  return Translate(SendData(rename_group_cmd, reader, first, first_length, second, second_length),
                   reader, kRenameGroupStatus);
}

uint32_t APDU_DeleteGroup(ReaderStruct* reader, const uint8_t* name, uint8_t length) {
  if (!Present(name, length)) {
    return kInvalidArgument;
  }
  // Only the name is sent. An unknown one gives kGroupNotFound, as it does in APDU_SelectGroup.
  return Translate(SendData(delete_group_cmd, reader, name, length), reader, kNamedGroupStatus);
}

uint32_t APDU_SelectGroup(ReaderStruct* reader, const uint8_t* name, uint8_t length) {
  if (!Present(name, length)) {
    return kInvalidArgument;
  }
  return Translate(SendData(select_group_cmd, reader, name, length), reader, kNamedGroupStatus);
}

uint32_t APDU_CreateRequestGroup(ReaderStruct* reader, const uint8_t* data, uint8_t length,
                                 uint8_t* out, uint8_t* out_length) {
  return ExchangeGroupBlob(create_request_cmd, reader, data, length, out, out_length, false);
}

uint32_t APDU_CreateInviteGroup(ReaderStruct* reader, const uint8_t* data, uint8_t length,
                                uint8_t* out, uint8_t* out_length) {
  return ExchangeGroupBlob(create_invite_cmd, reader, data, length, out, out_length, true);
}

uint32_t APDU_AcceptInviteGroup(ReaderStruct* reader, const uint8_t* first, uint8_t first_length,
                                const uint8_t* second, uint8_t second_length, const uint8_t* third,
                                uint8_t third_length) {
  // All three parts are required, and their sum may not exceed 255 bytes.
  if (!PartsFit(first, first_length, second, second_length, third, third_length, true)) {
    return kInvalidArgument;
  }
  const uint32_t transmitted = SendData(accept_invite_cmd, reader, first, first_length, second,
                                        second_length, third, third_length);
  // Keeps the raw result before translation, as ExchangeGroupBlob does; refused arguments leave
  // last_error as it was.
  last_error = transmitted;
  return Translate(transmitted, reader, kAcceptStatus);
}

// ---- Notepad, duplication, wipe and file creation ------------------------

uint32_t APDU_NotePolicy(ReaderStruct* reader, uint8_t request, uint8_t* out, int32_t* out_length) {
  constexpr uint8_t kRead = 1;
  constexpr uint8_t kSet = 2;
  // `request` goes into P1 unchanged, so any value other than these two is stopped before it
  // reaches the token.
  if (request != kRead && request != kSet) {
    return kInvalidArgument;
  }
  // The output matters only for reading; a set request may pass null. A length of 0 is accepted
  // and copies nothing.
  if (request == kRead && (out == nullptr || out_length == nullptr || *out_length < 0)) {
    return kInvalidArgument;
  }
  Command command(note_policy_cmd);
  command.P1(request);
  if (request == kSet) {
    return Standard(command.Send(reader));
  }
  Answer answer;
  const uint32_t result = Standard(answer.Receive(command, reader));
  if (result == kOk) {
    CopyTruncated(answer.bytes, answer.length, out, out_length);
  }
  return result;
}

uint32_t APDU_ClearNote(ReaderStruct* reader) {
  // Only P1 in the template separates this command from the one in APDU_ClearCard, so the two
  // templates must not be swapped.
  Command command(clear_note_cmd);
  return Standard(command.Send(reader));
}

uint32_t APDU_ClearCard(ReaderStruct* reader) {
  Command command(clear_cmd);
  return Standard(command.Send(reader));
}

uint32_t APDU_GetDublBlob(ReaderStruct* reader, uint8_t* out, uint64_t* length) {
  if (out == nullptr || length == nullptr) {
    return kInvalidArgument;
  }
  Command command(get_dubl_cmd);
  // Replaces the 0x80 class of the template. APDU_SetDublBlob does the same for commands with
  // data, while its closing command keeps 0x80.
  command.Cla(kClaProprietaryData);
  Answer answer;
  const uint32_t result = Standard(answer.Receive(command, reader));
  if (result != kOk) {
    return result;
  }
  return CopyOr8(answer, out, length);
}

uint32_t APDU_SetDublBlob(ReaderStruct* reader, const uint8_t* data, uint8_t length) {
  Command command(set_dubl_cmd);
  // Tested before the pointer, so null data with length 0 is a valid call. Callers send their
  // pieces first and finish with this one.
  if (length == 0) {
    return Standard(command.Send(reader));  // the empty command closes the import
  }
  if (data == nullptr) {
    return kInvalidArgument;
  }
  return Standard(command.Cla(kClaProprietaryData).Append(data, length).SetLc().Send(reader));
}

uint32_t APDU_CreateBFTrac(ReaderStruct* reader) {
  Command command(create_file_cmd);
  // The administrative code is not presented here; that has to happen before file creation, as it
  // does for APDU_CreateBFNote.
  return Standard(command.Append(fcp_trac_buffer, sizeof fcp_trac_buffer).SetLc().Send(reader));
}

uint32_t APDU_CreateBFNote(ReaderStruct* reader, int32_t model) {
  // Any other model gets the large block, including the 0 that APDU_GetCardModel stores when it
  // recognises nothing.
  const uint8_t* fcp = model == kModelST23L80 ? fcp_notepad_small : fcp_notepad_large;
  Command command(create_file_cmd);
  // `fcp` is a pointer, so its own sizeof would be wrong; the array's size serves for both blocks.
  return Standard(command.Append(fcp, sizeof fcp_notepad_large).SetLc().Send(reader));
}

}  // extern "C"
