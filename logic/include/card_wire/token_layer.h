/*
 * Kelvo Cipher token layer: the reader layer, the token command set, error
 * recording and lookup, the GOST 28147-89 cipher and the hexadecimal codec.
 *
 * Plain functions with C linkage, usable from C, C++ and foreign-function
 * interfaces. Failures are integer result codes, never exceptions:
 *   0        success
 *   1..10    reader-layer codes (1 general, 2 no context / not connected,
 *            3 invalid argument, 4 out of memory, 5 status word other than
 *            9000, 6 time-out, 7 unknown reader, 8 buffer too small,
 *            9 no readers, 10 no PC/SC service)
 *   101..126 operation codes, and 130 (the token is busy with another
 *            program); GetError() turns them into Russian messages.
 *
 * Texts are NUL-terminated UTF-8; binary data are a pointer and a length.
 * The layer keeps process-wide state and has no locks: call it from one
 * thread at a time.
 */
#ifndef CARD_WIRE_TOKEN_LAYER_H
#define CARD_WIRE_TOKEN_LAYER_H

#include <stdbool.h>
#include <stdint.h>

#if defined(_WIN32)
#define CARD_WIRE_API __declspec(dllexport)
#else
#define CARD_WIRE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Reader layer ------------------------------------------------------ */

/* One reader record: reader name, card handle, protocol, last status word
 * and last PC/SC result. Opaque to callers. */
typedef struct ReaderStruct ReaderStruct;

/* Transmit hook that replaces PC/SC: receives the command, fills the
 * response. *response_length is the capacity on entry and the number of
 * bytes received (status word included) on return. */
typedef void (*CardTransmitHook)(const uint8_t* command, uint32_t command_length, uint8_t* response,
                                 uint32_t* response_length);

CARD_WIRE_API ReaderStruct* AllocReaderStruct(const char* name);
CARD_WIRE_API void FreeReaderStruct(ReaderStruct* reader);
CARD_WIRE_API bool IsCurrentReader(const ReaderStruct* reader, const char* name);

CARD_WIRE_API int32_t OpenReaderContext(CardTransmitHook hook);
CARD_WIRE_API uint32_t CloseReaderContext(void);
/* Multi-string of reader names; *length: capacity in, reported length out. */
CARD_WIRE_API uint32_t ListReaders(char* buffer, uint32_t* length);
/* Each connection has a PC/SC context of its own. While another program
 * holds the card in a transaction, the open waits for it a few seconds at
 * most and then gives up with 6 (time-out). */
CARD_WIRE_API uint32_t OpenReader(const char* name, ReaderStruct* reader, uint8_t exclusive);
/* Resets the card inside a transaction of the record, then disconnects;
 * 6 (the card left as it is) when another program holds it for longer. */
CARD_WIRE_API uint32_t CloseReader(ReaderStruct* reader);
/* mode 1: warm reset, 2: power cycle, other: reconnect leaving the card. */
CARD_WIRE_API uint32_t ResetReader(ReaderStruct* reader, uint32_t mode);
CARD_WIRE_API uint32_t IsCardPowered(ReaderStruct* reader);
CARD_WIRE_API bool IsReaderProtocolT0(const ReaderStruct* reader);
CARD_WIRE_API uint16_t GetSW(const ReaderStruct* reader);
CARD_WIRE_API uint32_t ReaderGetLastError(const ReaderStruct* reader);
/* Exchanges one APDU with the T=0 recovery (61xx, 6Cxx). The response data
 * (without the status word) go to response; *response_length: capacity in,
 * data length out. Either may be null to discard the data. */
CARD_WIRE_API uint32_t Transmit(const uint8_t* command, uint32_t command_length, uint8_t* response,
                                uint64_t* response_length, ReaderStruct* reader);
/* Waits a few seconds at most for another program's transaction (1, and
 * the record disconnected, when it lasts longer). */
CARD_WIRE_API uint32_t BeginReaderTransaction(ReaderStruct* reader);
CARD_WIRE_API uint32_t EndReaderTransaction(ReaderStruct* reader);
CARD_WIRE_API uint32_t ProcessScardError(uint32_t scard_result);
CARD_WIRE_API void PrintCAPDU(void);
CARD_WIRE_API void PrintRAPDU(void);
CARD_WIRE_API void PrintError(void);

/* ---- Token command set --------------------------------------------------
 * Each function takes the reader record first. Command data lengths are
 * single bytes; output buffers for chained cipher commands must hold as many
 * bytes as the command's data. */

CARD_WIRE_API uint32_t APDU_GetChallenge(ReaderStruct* reader, uint8_t* out, uint8_t length);
CARD_WIRE_API uint32_t APDU_SelectApplication(ReaderStruct* reader);
CARD_WIRE_API uint32_t APDU_Select(ReaderStruct* reader, const uint8_t* file_id, uint8_t id_length);
CARD_WIRE_API uint32_t APDU_Select_FCP(ReaderStruct* reader, const uint8_t* file_id,
                                       uint8_t id_length, uint8_t* out, int32_t* out_length);
CARD_WIRE_API uint32_t APDU_GetSN(ReaderStruct* reader, uint8_t* out, uint8_t out_size);
CARD_WIRE_API uint32_t APDU_ReadBinary(ReaderStruct* reader, uint8_t* out, int32_t* length,
                                       uint16_t offset);
CARD_WIRE_API uint32_t APDU_UpdateBinary(ReaderStruct* reader, const uint8_t* data, uint8_t length,
                                         uint16_t offset);
CARD_WIRE_API uint32_t APDU_GetCardModel(ReaderStruct* reader, int32_t* model);
CARD_WIRE_API uint32_t APDU_GetCardVer(ReaderStruct* reader, int32_t* version);
CARD_WIRE_API uint16_t APDU_GetSW(const ReaderStruct* reader);

CARD_WIRE_API uint32_t APDU_VerifyPassword(ReaderStruct* reader, uint8_t key_ref,
                                           const uint8_t* password, uint8_t length);
CARD_WIRE_API uint32_t APDU_ChangeKey(ReaderStruct* reader, uint8_t key_ref, const uint8_t* value,
                                      uint8_t length);
CARD_WIRE_API uint32_t APDU_UnblockKey(ReaderStruct* reader, uint8_t key_ref);
CARD_WIRE_API uint32_t APDU_GetKeyAttempts(ReaderStruct* reader, uint8_t key_ref, uint32_t* count);

CARD_WIRE_API uint32_t APDU_MSEReset(ReaderStruct* reader);
CARD_WIRE_API uint32_t APDU_MSESetEnc(ReaderStruct* reader, uint8_t tag, uint8_t value);
CARD_WIRE_API uint32_t APDU_PSO_Enc(ReaderStruct* reader, const uint8_t* data, uint8_t length,
                                    uint8_t* out, bool last);
CARD_WIRE_API uint32_t APDU_PSO_Dec(ReaderStruct* reader, const uint8_t* data, uint8_t length,
                                    uint8_t* out, bool last);
CARD_WIRE_API uint32_t APDU_GenSesKey(ReaderStruct* reader, const uint8_t* data, uint8_t length,
                                      uint8_t key_selector, uint8_t* out, uint64_t* out_length);
CARD_WIRE_API uint32_t APDU_SetSesKey(ReaderStruct* reader, const uint8_t* first,
                                      uint8_t first_length, const uint8_t* second,
                                      uint8_t second_length, uint8_t key_selector, uint8_t* out,
                                      uint64_t* out_length);

CARD_WIRE_API uint32_t APDU_GetGroupNameList(ReaderStruct* reader, uint8_t* out, uint64_t* length,
                                             uint32_t card_version);
CARD_WIRE_API uint32_t APDU_CreateGroup(ReaderStruct* reader, const uint8_t* first,
                                        uint8_t first_length, const uint8_t* second,
                                        uint8_t second_length);
CARD_WIRE_API uint32_t APDU_ChangePasPhrGroup(ReaderStruct* reader, const uint8_t* first,
                                              uint8_t first_length, const uint8_t* second,
                                              uint8_t second_length);
CARD_WIRE_API uint32_t APDU_RenameGroup(ReaderStruct* reader, const uint8_t* first,
                                        uint8_t first_length, const uint8_t* second,
                                        uint8_t second_length);
CARD_WIRE_API uint32_t APDU_DeleteGroup(ReaderStruct* reader, const uint8_t* name, uint8_t length);
CARD_WIRE_API uint32_t APDU_SelectGroup(ReaderStruct* reader, const uint8_t* name, uint8_t length);
CARD_WIRE_API uint32_t APDU_CreateRequestGroup(ReaderStruct* reader, const uint8_t* data,
                                               uint8_t length, uint8_t* out, uint8_t* out_length);
CARD_WIRE_API uint32_t APDU_CreateInviteGroup(ReaderStruct* reader, const uint8_t* data,
                                              uint8_t length, uint8_t* out, uint8_t* out_length);
CARD_WIRE_API uint32_t APDU_AcceptInviteGroup(ReaderStruct* reader, const uint8_t* first,
                                              uint8_t first_length, const uint8_t* second,
                                              uint8_t second_length, const uint8_t* third,
                                              uint8_t third_length);

/* request 1 reads the notepad access policy into out, 2 switches it. */
CARD_WIRE_API uint32_t APDU_NotePolicy(ReaderStruct* reader, uint8_t request, uint8_t* out,
                                       int32_t* out_length);
CARD_WIRE_API uint32_t APDU_ClearNote(ReaderStruct* reader);
CARD_WIRE_API uint32_t APDU_ClearCard(ReaderStruct* reader);
CARD_WIRE_API uint32_t APDU_GetDublBlob(ReaderStruct* reader, uint8_t* out, uint64_t* length);
CARD_WIRE_API uint32_t APDU_SetDublBlob(ReaderStruct* reader, const uint8_t* data, uint8_t length);
CARD_WIRE_API uint32_t APDU_CreateBFTrac(ReaderStruct* reader);
/* model 1 (ST23L80) creates the small notepad area, any other the large. */
CARD_WIRE_API uint32_t APDU_CreateBFNote(ReaderStruct* reader, int32_t model);

/* ---- Error recording and messages ------------------------------------- */

/* Records code as the last error and returns it; code 5 is first replaced by
 * the meaning of the reader's last status word (6A83, 63C0, 6982, other). */
CARD_WIRE_API uint32_t SetError(uint32_t code, const ReaderStruct* reader);
CARD_WIRE_API void ClearError(void);
/* Message of the last error. Without a buffer *length becomes the size
 * needed (NUL included); a buffer too small gives 106. */
CARD_WIRE_API uint32_t GetError(char* text, int32_t* length);
/* Raw reader-layer result of the last group request, invitation or
 * acceptance command. */
CARD_WIRE_API uint32_t GetLastErrorCode(void);

/* ---- Connection and token identity --------------------------------------
 * The current token is the one every operation below works on. */

/* Finds the token with the card application and makes it current. With a
 * hook no reader is listed. With one_token set, exactly one token must be
 * attached (123 none, 124 several). PC/SC failures come back unchanged.
 * Not recorded as the last error. */
CARD_WIRE_API uint32_t ConnectToKelvo(CardTransmitHook hook, uint8_t one_token);
/* Finds exactly one other token and holds it as the second reader. */
CARD_WIRE_API uint32_t ConnectToSecondKelvo(void);
CARD_WIRE_API uint32_t SelectReader(const char* name);
/* 0 when the current token is present, else the reason (not recorded). */
CARD_WIRE_API uint32_t CheckCurrentReader(void);
CARD_WIRE_API ReaderStruct* NewReaderStruct(const char* name);
/* Serial number as 14 upper-case hexadecimal digits and a NUL (15 bytes). */
CARD_WIRE_API uint32_t GetSN(char* text);
CARD_WIRE_API uint32_t GetCardVer(uint32_t* version);
/* flag 1: the PUK is still the issued one. */
CARD_WIRE_API uint32_t GetPUKFlag(uint8_t* flag);
CARD_WIRE_API uint32_t RepareTracBuf(void);
/* Sets the 8-byte administrative access code presented before a file is
 * created on the token; null forgets it. Without it the code is read from
 * KELVO_ADMIN_CODE or the configuration file card_wire.conf. */
CARD_WIRE_API uint32_t SetAdminAccessCode(const uint8_t* code, uint32_t length);

/* ---- Holding the token for an operation ---------------------------------
 * A run of commands that must not be interleaved with another program's
 * (an operation of several commands, the blocks of one file, a connect
 * followed by the PIN) holds the current token in a PC/SC transaction.
 * Holds nest: the outermost begins and ends the transaction. With the
 * transmit hook, without a current token, and when PC/SC refuses the
 * transaction for another reason (a card that is gone), a hold is 0 and
 * takes nothing: the operation then fails its own way. */

/* Begins a hold. 130 (recorded) when another program keeps the token for
 * longer than a few seconds (the current record is then disconnected), or,
 * with keeps_session set, when another program reset the token since this
 * program's last command: what this program verified on it is gone. */
CARD_WIRE_API uint32_t HoldToken(uint8_t keeps_session);
/* Ends one hold; the outermost ends the transaction, leaving the card. */
CARD_WIRE_API void ReleaseToken(void);
/* Ends every hold on the current token. */
CARD_WIRE_API void ReleaseTokenFully(void);
/* Whether the current token is held. */
CARD_WIRE_API bool IsTokenHeld(void);

/* ---- Message encryption ------------------------------------------------ */
/* Work modes: 1 for self, 2 point-to-point (a provisioned set of tokens),
 * 3 group. The token's current security environment, session key and
 * command chain are used; each call sets them afresh.
 *
 * Message ciphertext text: upper-case hexadecimal of the 36-byte session key
 * blob followed by the enciphered bytes (as many as the message has), with a
 * NUL: 2n + 73 bytes for a message of n bytes.
 *
 * Both are called twice: without out, *length becomes the size needed
 * (2n + 73, or t/2 - 35 for a text of t characters) and the token is not
 * used; with out, *length is its capacity on entry and the size written
 * (NUL included) on return. The pass phrase (at most 219 bytes) and the group
 * name (mode 3, 1 to 64 bytes) may be null. Failures are recorded; out and
 * *length are then left untouched. */
CARD_WIRE_API uint32_t EncryptMes(const char* message, char* out, uint32_t* length, int32_t mode,
                                  const char* pass_phrase, const char* group_name);
/* Reads digits of either case with spaces or tabs between byte pairs; the
 * plaintext comes out followed by a NUL. */
CARD_WIRE_API uint32_t DecryptMes(const char* text, char* out, uint32_t* length, int32_t mode,
                                  const char* pass_phrase, const char* group_name);
/* The common body of both on the given reader: operation 1 enciphers the
 * text input, 2 deciphers it. */
CARD_WIRE_API uint32_t PerformOp(ReaderStruct* reader, const char* input, char* out,
                                 uint32_t* length, int32_t mode, int32_t operation,
                                 const char* pass_phrase, const char* group_name);
/* Streams data through the token's cipher in 232-byte commands of one chain.
 * On 0 *out is a new buffer of size bytes (release it with free()); on
 * failure it has been released and *out is null. Not recorded. */
CARD_WIRE_API uint32_t EncryptData(ReaderStruct* reader, const uint8_t* data, uint32_t size,
                                   uint8_t** out, uint32_t* out_size);
CARD_WIRE_API uint32_t DecryptData(ReaderStruct* reader, const uint8_t* data, uint32_t size,
                                   uint8_t** out, uint32_t* out_size);

/* ---- File encryption --------------------------------------------------- */
/* Flag word of a file chunk: FLAG_FAST (encryption only: the host enciphers
 * with a session key), FLAG_FIRST (header written or read, token prepared),
 * FLAG_LAST (CRC trailer written or checked). */
#ifdef __cplusplus
static constexpr uint32_t FLAG_FAST = 0x001;
static constexpr uint32_t FLAG_FIRST = 0x100;
static constexpr uint32_t FLAG_LAST = 0x200;
#else
enum { FLAG_FAST = 0x001, FLAG_FIRST = 0x100, FLAG_LAST = 0x200 };
#endif

/* An encrypted file: a 48-byte header (bytes 0-3 CRC of the older layout or
 * 0, byte 4 bit 0 fast mode, byte 5 1 = CRC trailer, bytes 12-47 the session
 * key blob), in fast mode with work mode 3 the 32-byte enciphered session
 * key, the ciphertext (as long as the plaintext) and the CRC-32 trailer,
 * little-endian, over header bytes 4-47, the enciphered key and the
 * ciphertext.
 *
 * Chunks of one file follow each other with no other token operation in
 * between. Each is called twice: without out, *size becomes the output size
 * (no token access); with out, *size is its capacity on entry and the size
 * written on return. Decryption reads the mode from the header; in fast mode
 * the chunks' ciphertext parts must be multiples of 8 bytes but the last.
 * A last chunk may be empty (a file whose size is a multiple of the caller's
 * chunk size). Failures are recorded and end the file. */
CARD_WIRE_API uint32_t EncryptFileData(const uint8_t* data, uint32_t size, uint8_t* out,
                                       int32_t* out_size, int32_t mode, const char* pass_phrase,
                                       const char* group_name, uint32_t flags);
CARD_WIRE_API uint32_t DecryptFileData(const uint8_t* data, uint32_t size, uint8_t* out,
                                       int32_t* out_size, int32_t mode, const char* pass_phrase,
                                       const char* group_name, uint32_t flags);
/* The common body of both: operation 1 encrypts, 2 decrypts. */
CARD_WIRE_API uint32_t PerformFileOp(ReaderStruct* reader, const uint8_t* data, uint32_t size,
                                     uint8_t* out, int32_t* out_size, int32_t mode,
                                     int32_t operation, const char* pass_phrase,
                                     const char* group_name, uint32_t flags);
/* Token mode: as EncryptData / DecryptData, the chain ended only when last
 * is set; an empty last call ends a chain left open by earlier calls. */
CARD_WIRE_API uint32_t EncryptDataFile(ReaderStruct* reader, const uint8_t* data, uint32_t size,
                                       uint8_t** out, uint32_t* out_size, bool last);
CARD_WIRE_API uint32_t DecryptDataFile(ReaderStruct* reader, const uint8_t* data, uint32_t size,
                                       uint8_t** out, uint32_t* out_size, bool last);
/* Fast mode: GOST 28147-89 CFB under the 32-byte session key into a new
 * buffer (release it with free()); the register `iv` runs across calls and
 * is cleared when first is set. */
CARD_WIRE_API uint32_t FastEncryptDataFile(const uint8_t* key, const uint8_t* data, uint32_t size,
                                           uint8_t** out, uint32_t* out_size, bool first);
CARD_WIRE_API uint32_t FastDecryptDataFile(const uint8_t* key, const uint8_t* data, uint32_t size,
                                           uint8_t** out, uint32_t* out_size, bool first);

/* CRC-32 of zlib on one process-wide running value. */
CARD_WIRE_API void StartCRC32Compat(void);
CARD_WIRE_API void AppendCRC32Compat(const uint8_t* data, uint32_t length);
CARD_WIRE_API uint32_t FinalizeCRC32Compat(void);
/* Resumes from a finished CRC value. */
CARD_WIRE_API void ContinueCRC32Compat(uint32_t crc);
/* CRC-32 of the data; 0 for none. Leaves the running value alone. */
CARD_WIRE_API uint32_t CalcCRC32Compat(const uint8_t* data, uint32_t length);
/* CRC of a one-chunk file: header bytes 4-47 (of 48), then the data. */
CARD_WIRE_API uint32_t CalcFileCRC(const uint8_t* header, const uint8_t* data, uint32_t length);

/* ---- Passwords and wipe ------------------------------------------------ */

/* Secrets are NUL-terminated texts sent as typed (at most 255 bytes; a
 * longer one gives 3 and nothing is sent). The token counts the tries and
 * enforces the minimum length: 107 wrong (tries left), 108 blocked, 115 too
 * short. Every failure is recorded as the last error.
 *
 * A null text asks whether the secret is already verified (0, else 107). A
 * nonzero old_version writes the trac buffer first when a text is given. */
CARD_WIRE_API uint32_t VerifyPIN(const char* pin, uint8_t old_version);
CARD_WIRE_API uint32_t VerifyPUK(const char* puk);
CARD_WIRE_API uint32_t VerifyErasePas(const char* password);
CARD_WIRE_API uint32_t VerifyNotePas(const char* password, uint8_t old_version);
/* Verifies the PUK and resets the secret's retry counter; a non-null new
 * value is then set as well. A missing or empty PUK gives 102. */
CARD_WIRE_API uint32_t UnblockPIN(const char* puk, const char* new_pin);
CARD_WIRE_API uint32_t UnblockNotePas(const char* puk, const char* new_password);
/* Verify the old value, then set the new one; a missing or empty text gives
 * 102 before any command. ChangePUK also marks the PUK as changed (F141). */
CARD_WIRE_API uint32_t ChangePIN(const char* old_pin, const char* new_pin);
CARD_WIRE_API uint32_t ChangePUK(const char* old_puk, const char* new_puk);
CARD_WIRE_API uint32_t ChangeErasePas(const char* old_password, const char* new_password);
CARD_WIRE_API uint32_t ChangeNotePas(const char* old_password, const char* new_password);
/* Wipes keys and groups (the wipe password or the PUK must be verified).
 * Tokens up to version 4 then get their notepad header overwritten; a token
 * that never had a notepad area has nothing more to clear. */
CARD_WIRE_API uint32_t CleanCard(int32_t version);

/* ---- Groups and invitations -------------------------------------------- */

/* Group names and pass phrases are texts of 1 to 63 bytes (code 102
 * otherwise), sent to the token in 64-byte zero-padded fields. */

/* The token's groups as entries of: attribute byte (1: administered here),
 * name bytes, one zero byte; at most 4,160 bytes, no terminator. Without a
 * buffer *size becomes the list's length; with one, *size is its capacity
 * on entry (106 when too small) and the length on return. Clears the last
 * error first. */
CARD_WIRE_API uint32_t GetGroupList(uint8_t* list, uint64_t* size);
CARD_WIRE_API uint32_t CreateGroup(const char* group_name, const char* pass_phrase);
CARD_WIRE_API uint32_t RenameGroup(const char* group_name, const char* new_group_name);
/* Administrator only (122). */
CARD_WIRE_API uint32_t ChangePasPhrGroup(const char* group_name, const char* pass_phrase);
CARD_WIRE_API uint32_t DeleteGroup(const char* group_name);
/* Request and invitation texts: upper-case hexadecimal of 1..127 bytes; on
 * input spaces and tabs before a pair are skipped and either case is read.
 * Without a buffer *size becomes the text's size (terminating zero
 * included); with one, *size is its capacity on entry (106 when too small). */
CARD_WIRE_API uint32_t CreateRequestForGroup(const char* pass_phrase, char* request,
                                             int32_t* size);
CARD_WIRE_API uint32_t CreateInviteForGroup(const char* group_name, const char* request,
                                            char* invitation, int32_t* size);
CARD_WIRE_API uint32_t AcceptInviteForGroup(const char* invitation, const char* group_name,
                                            const char* pass_phrase);

/* ---- Notepad storage on the token -------------------------------------- */

/* The notepad area F210: 12,448 bytes on the ST23L80 model, 65,280 on the
 * others. version is the caller's idea of the current token's version. */

/* Presents the administrative access code and creates the area; the token
 * becomes version 4. */
CARD_WIRE_API uint32_t CreateNote(void);
/* *size: bytes wanted in, bytes delivered out (fewer at the end of the
 * area). Reads in parts of at most 256 bytes. */
CARD_WIRE_API uint32_t ReadNote(uint8_t* buffer, int32_t* size, uint32_t offset);
/* Writes in parts of at most 247 bytes; a failure leaves the earlier parts
 * written. A negative length writes nothing. second: the second token. */
CARD_WIRE_API uint32_t WriteNote(const uint8_t* data, int32_t length, uint32_t offset,
                                 uint8_t second);
/* Area size and access policy (1 the PIN alone, 2 the notepad password as
 * well; tokens below version 6 have 1). For the second token its own
 * version is read instead of `version`. 101 (not recorded): an answer that
 * makes no sense. */
CARD_WIRE_API uint32_t GetNoteInf(uint32_t* area_size, uint32_t* policy, int32_t version,
                                  uint8_t second);
/* Switches the policy between 1 and 2 (the PUK must be verified); below
 * version 6: 125, not recorded. */
CARD_WIRE_API uint32_t ChangeNotePolicy(int32_t version);
/* Empties the notepad: below version 5 by zeroing its 30-byte header, from 5
 * with the token's clear command. */
CARD_WIRE_API uint32_t ClearNote(int32_t version);

/* ---- Duplication ------------------------------------------------------- */

/* Duplication data: records 01, length, piece (1..255 bytes) of the token's
 * duplication blob, as one upper-case hexadecimal text. Every operation
 * verifies the PUK (1..255 bytes) of the token it reads or writes first. */

/* Without a buffer *size becomes the text's size (terminating zero
 * included); with one, *size is its capacity on entry. A text that does not
 * fit gives 106 without recording it. */
CARD_WIRE_API uint32_t GetDublData(const char* puk, char* data, int32_t* size);
/* 0 when the text is well-formed duplication data (records only, as
 * SetDublData reads them; blanks alone are the empty blob), else 102.
 * Sends nothing and records nothing: the check to run before a token is
 * wiped for an import. */
CARD_WIRE_API uint32_t CheckDublData(const char* data);
/* Checks the whole text first (CheckDublData: a malformed record or text
 * gives 102 before any command, the PUK included), then sends the records'
 * pieces to the current token and closes the import; an empty text only
 * closes it. */
CARD_WIRE_API uint32_t SetDublData(const char* puk, const char* data);
/* Verifies both PUKs, reads the current token's whole blob, then wipes the
 * second token (ConnectToSecondKelvo) and imports the blob into it. A
 * source that fails or gives an empty blob (120) leaves the target as it
 * was. */
CARD_WIRE_API uint32_t MakeDublCard(const char* source_puk, const char* target_puk);

/* ---- GOST 28147-89, parameter set id-tc26-gost-28147-param-Z ----------- */

/* Returns 0, or 0xFFFFFFFF (schedule untouched) when key_length is not 32. */
CARD_WIRE_API uint32_t g2814789_set_key(uint32_t key_schedule[8], const uint8_t* key,
                                        int32_t key_length);
/* Replaces the substitution table: four 256-byte tables, most significant
 * byte position first. */
CARD_WIRE_API void g2814789_set_subst(const uint8_t subst[1024]);
CARD_WIRE_API void g2814789_encrypt(const uint32_t key_schedule[8], uint8_t block[8]);
CARD_WIRE_API void g2814789_decrypt(const uint32_t key_schedule[8], uint8_t block[8]);
CARD_WIRE_API void g2814789_encrypt_ecb(const uint32_t key_schedule[8], uint8_t* data,
                                        int32_t blocks);
CARD_WIRE_API void g2814789_decrypt_ecb(const uint32_t key_schedule[8], uint8_t* data,
                                        int32_t blocks);
/* CFB over any length, in place; the register carries on between calls. */
CARD_WIRE_API void gost_encrypt_cfb(const uint32_t key_schedule[8], uint8_t reg[8], uint8_t* data,
                                    uint32_t length);
CARD_WIRE_API void gost_decrypt_cfb(const uint32_t key_schedule[8], uint8_t reg[8], uint8_t* data,
                                    uint32_t length);
CARD_WIRE_API void MemXor(uint8_t* destination, const uint8_t* source, int32_t length);
CARD_WIRE_API uint32_t sum_mod32_1(uint32_t a, uint32_t b);
CARD_WIRE_API uint32_t mul_mod32_1(uint32_t a, uint32_t b);

/* ---- Hexadecimal text -------------------------------------------------- */

CARD_WIRE_API bool Hex2Byte(uint8_t* out, const char* text);
/* Reads digits of either case, skipping spaces and tabs between byte pairs;
 * 0 when any pair is invalid. */
CARD_WIRE_API uint32_t Hex2Data(uint8_t* out, const char* text, uint32_t max_bytes);
CARD_WIRE_API char* Byte2Hex(char* out, uint8_t byte);
/* Writes 2*count upper-case digits and a NUL; returns 2*count + 1. */
CARD_WIRE_API uint32_t Data2Hex(char* out, const uint8_t* data, int32_t count);
/* Two-pass forms: with a null output they only return the size. */
CARD_WIRE_API uint32_t Mes2Bin(const char* text, uint32_t max_bytes, uint8_t* out);
CARD_WIRE_API uint32_t Bin2Mes(const uint8_t* data, uint32_t count, char* out);

#ifdef __cplusplus
}
#endif

#endif /* CARD_WIRE_TOKEN_LAYER_H */
