// Result codes of the token layer.
#ifndef LOGIC_RESULT_CODES_H
#define LOGIC_RESULT_CODES_H

#include <cstdint>

namespace kelvo {

// Reader-layer codes.
inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kReaderFailure = 1;
// Covers both a record without a card handle and a reader layer without a PC/SC context;
// ListReaders and OpenReader return it for the latter.
inline constexpr uint32_t kNotConnected = 2;
// Transmit also returns this when the answer is longer than the caller's buffer, while
// kBufferTooSmall is what ProcessScardError makes of PC/SC's own error.
inline constexpr uint32_t kInvalidArgument = 3;
inline constexpr uint32_t kOutOfMemory = 4;
// The exchange worked but the token's status word was not accepted. The word stays in the record,
// so callers tell the cases apart with GetSW, as ReadNote does for 6B00 at the end of the area.
inline constexpr uint32_t kStatusWord = 5;
inline constexpr uint32_t kTimeout = 6;
inline constexpr uint32_t kUnknownReader = 7;
inline constexpr uint32_t kBufferTooSmall = 8;
inline constexpr uint32_t kNoReaders = 9;
inline constexpr uint32_t kNoService = 10;

// Operation codes.
inline constexpr uint32_t kInternal = 101;
inline constexpr uint32_t kBadInput = 102;
inline constexpr uint32_t kAccessDenied = 104;
inline constexpr uint32_t kOutputTooSmall = 106;
inline constexpr uint32_t kWrongPassword = 107;
inline constexpr uint32_t kPasswordBlocked = 108;
inline constexpr uint32_t kFileDamaged = 112;
inline constexpr uint32_t kCannotRestoreKey = 113;
inline constexpr uint32_t kKeyDamaged = 114;
inline constexpr uint32_t kWrongPasswordLength = 115;
inline constexpr uint32_t kCommunication = 116;
inline constexpr uint32_t kGroupNotFound = 117;
inline constexpr uint32_t kGroupExists = 118;
inline constexpr uint32_t kNoRoomForGroup = 119;
inline constexpr uint32_t kBadStatus = 120;
inline constexpr uint32_t kChecksumMismatch = 121;
inline constexpr uint32_t kAdminOnly = 122;
inline constexpr uint32_t kNoToken = 123;
inline constexpr uint32_t kSeveralTokens = 124;
inline constexpr uint32_t kNeedsNewerToken = 125;
inline constexpr uint32_t kGroupListDamaged = 126;
// Another program keeps the token for longer than this one waits, or reset
// it in the middle of this program's work.
inline constexpr uint32_t kTokenBusy = 130;

}  // namespace kelvo

#endif
