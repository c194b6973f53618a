// Identifiers of the card application "KELVO_PSCH": its name, its files and
// the references of its secrets.
#ifndef LOGIC_TOKEN_IDS_H
#define LOGIC_TOKEN_IDS_H

#include <cstdint>

namespace kelvo {

inline constexpr uint8_t df_aid[10] = {'K', 'E', 'L', 'V', 'O', '_', 'P', 'S', 'C', 'H'};

inline constexpr uint8_t kFileMaster[2] = {0x3F, 0x00};
inline constexpr uint8_t kFileVersion[2] = {0xF1, 0x40};
inline constexpr uint8_t kFilePukFlag[2] = {0xF1, 0x41};
inline constexpr uint8_t kFileTracBuffer[2] = {0xF1, 0x90};
inline constexpr uint8_t kFileNotepad[2] = {0xF2, 0x10};

inline constexpr uint8_t kKeyPin = 0x05;
inline constexpr uint8_t kKeyPuk = 0x07;
inline constexpr uint8_t kKeyWipe = 0x09;
inline constexpr uint8_t kKeyNotepad = 0x11;
inline constexpr uint8_t kKeyAdmin = 0x73;

// Token model reported by APDU_GetCardModel.
inline constexpr int32_t kModelST23L80 = 1;

}  // namespace kelvo

#endif
