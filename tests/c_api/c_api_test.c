/* Drives the token layer from C through the shared library card_wire: the
 * header must be valid C, and every function it declares must be exported
 * (the table below does not link otherwise). */
#include <stdio.h>
#include <string.h>

#include "card_wire/token_layer.h"

/* Casting each function to one plain pointer type lets functions with different signatures share
   an array. The entries are only compared with NULL and never called, since a call through the
   wrong type is undefined. What matters is that naming a function here makes the linker find it in
   the library, so a function added to the header needs a row of its own. The steps in main then
   try a few of these functions for their results: the cipher, the hex codec, and a command with
   its error text. */
static void (*const kExported[])(void) = {
    (void (*)(void))AllocReaderStruct,
    (void (*)(void))FreeReaderStruct,
    (void (*)(void))IsCurrentReader,
    (void (*)(void))OpenReaderContext,
    (void (*)(void))CloseReaderContext,
    (void (*)(void))ListReaders,
    (void (*)(void))OpenReader,
    (void (*)(void))CloseReader,
    (void (*)(void))ResetReader,
    (void (*)(void))IsCardPowered,
    (void (*)(void))IsReaderProtocolT0,
    (void (*)(void))GetSW,
    (void (*)(void))ReaderGetLastError,
    (void (*)(void))Transmit,
    (void (*)(void))BeginReaderTransaction,
    (void (*)(void))EndReaderTransaction,
    (void (*)(void))ProcessScardError,
    (void (*)(void))HoldToken,
    (void (*)(void))ReleaseToken,
    (void (*)(void))ReleaseTokenFully,
    (void (*)(void))IsTokenHeld,
    (void (*)(void))PrintCAPDU,
    (void (*)(void))PrintRAPDU,
    (void (*)(void))PrintError,
    (void (*)(void))APDU_GetChallenge,
    (void (*)(void))APDU_SelectApplication,
    (void (*)(void))APDU_Select,
    (void (*)(void))APDU_Select_FCP,
    (void (*)(void))APDU_GetSN,
    (void (*)(void))APDU_ReadBinary,
    (void (*)(void))APDU_UpdateBinary,
    (void (*)(void))APDU_GetCardModel,
    (void (*)(void))APDU_GetCardVer,
    (void (*)(void))APDU_GetSW,
    (void (*)(void))APDU_VerifyPassword,
    (void (*)(void))APDU_ChangeKey,
    (void (*)(void))APDU_UnblockKey,
    (void (*)(void))APDU_GetKeyAttempts,
    (void (*)(void))APDU_MSEReset,
    (void (*)(void))APDU_MSESetEnc,
    (void (*)(void))APDU_PSO_Enc,
    (void (*)(void))APDU_PSO_Dec,
    (void (*)(void))APDU_GenSesKey,
    (void (*)(void))APDU_SetSesKey,
    (void (*)(void))APDU_GetGroupNameList,
    (void (*)(void))APDU_CreateGroup,
    (void (*)(void))APDU_ChangePasPhrGroup,
    (void (*)(void))APDU_RenameGroup,
    (void (*)(void))APDU_DeleteGroup,
    (void (*)(void))APDU_SelectGroup,
    (void (*)(void))APDU_CreateRequestGroup,
    (void (*)(void))APDU_CreateInviteGroup,
    (void (*)(void))APDU_AcceptInviteGroup,
    (void (*)(void))APDU_NotePolicy,
    (void (*)(void))APDU_ClearNote,
    (void (*)(void))APDU_ClearCard,
    (void (*)(void))APDU_GetDublBlob,
    (void (*)(void))APDU_SetDublBlob,
    (void (*)(void))APDU_CreateBFTrac,
    (void (*)(void))APDU_CreateBFNote,
    (void (*)(void))SetError,
    (void (*)(void))ClearError,
    (void (*)(void))GetError,
    (void (*)(void))GetLastErrorCode,
    (void (*)(void))ConnectToKelvo,
    (void (*)(void))ConnectToSecondKelvo,
    (void (*)(void))SelectReader,
    (void (*)(void))CheckCurrentReader,
    (void (*)(void))NewReaderStruct,
    (void (*)(void))GetSN,
    (void (*)(void))GetCardVer,
    (void (*)(void))GetPUKFlag,
    (void (*)(void))RepareTracBuf,
    (void (*)(void))SetAdminAccessCode,
    (void (*)(void))EncryptMes,
    (void (*)(void))DecryptMes,
    (void (*)(void))PerformOp,
    (void (*)(void))EncryptData,
    (void (*)(void))DecryptData,
    (void (*)(void))EncryptFileData,
    (void (*)(void))DecryptFileData,
    (void (*)(void))PerformFileOp,
    (void (*)(void))EncryptDataFile,
    (void (*)(void))DecryptDataFile,
    (void (*)(void))FastEncryptDataFile,
    (void (*)(void))FastDecryptDataFile,
    (void (*)(void))StartCRC32Compat,
    (void (*)(void))AppendCRC32Compat,
    (void (*)(void))FinalizeCRC32Compat,
    (void (*)(void))ContinueCRC32Compat,
    (void (*)(void))CalcCRC32Compat,
    (void (*)(void))CalcFileCRC,
    (void (*)(void))VerifyPIN,
    (void (*)(void))VerifyPUK,
    (void (*)(void))VerifyErasePas,
    (void (*)(void))VerifyNotePas,
    (void (*)(void))UnblockPIN,
    (void (*)(void))UnblockNotePas,
    (void (*)(void))ChangePIN,
    (void (*)(void))ChangePUK,
    (void (*)(void))ChangeErasePas,
    (void (*)(void))ChangeNotePas,
    (void (*)(void))CleanCard,
    (void (*)(void))GetGroupList,
    (void (*)(void))CreateGroup,
    (void (*)(void))RenameGroup,
    (void (*)(void))ChangePasPhrGroup,
    (void (*)(void))DeleteGroup,
    (void (*)(void))CreateRequestForGroup,
    (void (*)(void))CreateInviteForGroup,
    (void (*)(void))AcceptInviteForGroup,
    (void (*)(void))CreateNote,
    (void (*)(void))ReadNote,
    (void (*)(void))WriteNote,
    (void (*)(void))GetNoteInf,
    (void (*)(void))ChangeNotePolicy,
    (void (*)(void))ClearNote,
    (void (*)(void))GetDublData,
    (void (*)(void))CheckDublData,
    (void (*)(void))SetDublData,
    (void (*)(void))MakeDublCard,
    (void (*)(void))g2814789_set_key,
    (void (*)(void))g2814789_set_subst,
    (void (*)(void))g2814789_encrypt,
    (void (*)(void))g2814789_decrypt,
    (void (*)(void))g2814789_encrypt_ecb,
    (void (*)(void))g2814789_decrypt_ecb,
    (void (*)(void))gost_encrypt_cfb,
    (void (*)(void))gost_decrypt_cfb,
    (void (*)(void))MemXor,
    (void (*)(void))sum_mod32_1,
    (void (*)(void))mul_mod32_1,
    (void (*)(void))Hex2Byte,
    (void (*)(void))Hex2Data,
    (void (*)(void))Byte2Hex,
    (void (*)(void))Data2Hex,
    (void (*)(void))Mes2Bin,
    (void (*)(void))Bin2Mes,
};

/* A scripted token for the select command: answers 9000. */
static void Hook(const uint8_t* command, uint32_t command_length, uint8_t* response,
                 uint32_t* response_length) {
  (void)command;
  (void)command_length;
  /* The status word goes high byte first: 0x90 then 0x00 is what GetSW later gives as 0x9000. The
     length of 2 says that no data comes before it. */
  response[0] = 0x90;
  response[1] = 0x00;
  *response_length = 2;
}

/* Counts failed checks over the whole run; main turns it into the exit code. */
static int failures = 0;

/* Records a failure and returns, so one run reports all failed checks. It doesn't stop the caller:
   the lines after a failed check still run. */
static void Check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

int main(void) {
  size_t i;
  for (i = 0; i < sizeof kExported / sizeof kExported[0]; ++i) {
    Check(kExported[i] != NULL, "exported function");
  }

  /* The GOST 28147-89 test vector with each key word and the block in
   * little-endian order. */
  {
    /* Each group of four bytes is one key word with its lowest byte first: cc dd ee ff is the word
       0xffeeddcc. */
    static const uint8_t key[32] = {0xcc, 0xdd, 0xee, 0xff, 0x88, 0x99, 0xaa, 0xbb,
                                    0x44, 0x55, 0x66, 0x77, 0x00, 0x11, 0x22, 0x33,
                                    0xf3, 0xf2, 0xf1, 0xf0, 0xf7, 0xf6, 0xf5, 0xf4,
                                    0xfb, 0xfa, 0xf9, 0xf8, 0xff, 0xfe, 0xfd, 0xfc};
    /* Read the same way, the result is the words 0xc2d8ca3d and 0x4ee901e5, low half first. */
    static const uint8_t expected[8] = {0x3d, 0xca, 0xd8, 0xc2, 0xe5, 0x01, 0xe9, 0x4e};
    /* Holds the plaintext 0xfedcba9876543210 with its low half first: 10 32 54 76 is 0x76543210. */
    uint8_t block[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
    /* Eight 32-bit words, as many as the 32 key bytes fill. It is uninitialised until
       g2814789_set_key has run, so that call has to come first. */
    uint32_t schedule[8];
    Check(g2814789_set_key(schedule, key, 32) == 0, "set_key");
    /* Encrypts in place: block is both the input and the buffer compared below. No substitution
       table is set here, so the expected bytes hold only for the table in force without a call to
       g2814789_set_subst. */
    g2814789_encrypt(schedule, block);
    Check(memcmp(block, expected, 8) == 0, "GOST test vector");
  }

  /* Hex codec, two passes. */
  {
    static const uint8_t data[3] = {0x01, 0xAB, 0xFF};
    /* Two digits for each of the three bytes and one terminating zero: 3 * 2 + 1 = 7. */
    char text[7];
    uint8_t back[3];
    /* With NULL for the output the call only reports the size needed, terminator included; the
       second call writes the text. */
    Check(Bin2Mes(data, 3, NULL) == 7, "Bin2Mes size");
    Bin2Mes(data, 3, text);
    Check(strcmp(text, "01ABFF") == 0, "Bin2Mes text");
    /* The input differs from the text written above: lower-case digits and blanks between the
       pairs, 8 characters giving 3 bytes. The count is tested first, so back is compared only once
       three bytes are reported. */
    Check(Mes2Bin("01 ab ff", 8, back) == 3 && memcmp(back, data, 3) == 0, "Mes2Bin");
  }

  /* A command through the hook and the error text of a failure. */
  {
    ReaderStruct* reader = AllocReaderStruct(NULL);
    char text[128];
    /* Starts as the buffer's capacity. The message checked below takes 81 bytes in UTF-8 with its
       terminator, as its 37 Cyrillic letters need two bytes each, so 128 is enough. */
    int32_t length = sizeof text;
    /* Has to come before the select command, which is then answered by Hook and needs no card. */
    Check(OpenReaderContext(Hook) == 0, "OpenReaderContext");
    Check(APDU_SelectApplication(reader) == 0, "select application");
    Check(GetSW(reader) == 0x9000, "status word");
    /* Sets the error code directly, as the scripted token reports only success and would leave no
       failure to describe. */
    SetError(116, reader);
    Check(GetError(text, &length) == 0, "GetError");
    /* Compared byte for byte, so a change to the library's wording for code 116 has to be made
       here too. */
    Check(strcmp(text, "Ошибка: Ошибка комуникации со считывателем.") == 0, "message");
    OpenReaderContext(NULL);
    FreeReaderStruct(reader);
  }

  if (failures == 0) {
    /* The count comes from the table's size, so it follows when rows are added. The cast is needed
       because %u doesn't fit a size_t. */
    printf("C interface: %u functions exported, all checks passed\n",
           (unsigned)(sizeof kExported / sizeof kExported[0]));
  }
  /* Returns 1 for any number of failures. The count itself would not do as an exit status: POSIX
     keeps only its low 8 bits, so 256 failures would look like success. */
  return failures == 0 ? 0 : 1;
}
