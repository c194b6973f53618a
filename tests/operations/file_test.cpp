// File encryption: files cut the way the application cuts them, in token and
// fast mode and all three work modes, through the virtual token; the header
// and trailer bytes; damage, short chunks and the older layout; the exact
// commands of an empty last chunk with the scripted fake.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "fake_token.h"
#include "file_format.h"
#include "file_token_support.h"

namespace {

using namespace crypto_test;
using kelvo::test::secrets::kOtherPhrase;
using kelvo::test::secrets::kPhrase;

uint32_t ZlibCrc(const uint8_t* data, std::size_t n) {
  return static_cast<uint32_t>(::crc32(0L, data, static_cast<uInt>(n)));
}

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::size_t KeyPart(bool fast, int32_t mode) {
  return fast && mode == 3 ? 32 : 0;
}

// A (administrator of "team"), B of A's set and member of "team", C alone
// with its own group "team".
class FileTokens : public ::testing::Test {
 protected:
  void SetUp() override {
    a_ = MakeToken(dir_, "a");
    b_ = MakeToken(dir_, "b", "a");
    c_ = MakeToken(dir_, "c");
    session_ = std::make_unique<HookSession>(a_.get());
    ASSERT_EQ(session_->CreateGroup("team", kPhrase), 0u);
    ASSERT_EQ(session_->Join(b_.get(), a_.get(), "team", kPhrase), 0u);
    session_->Use(c_.get());
    ASSERT_EQ(session_->CreateGroup("team", kOtherPhrase), 0u);
    session_->Use(a_.get());
    SetError(120, nullptr);
  }
  void TearDown() override { session_.reset(); }

  static Crypt For(int32_t mode) { return Crypt{mode, "kvPHRASE-file", mode == 3 ? "team" : ""}; }

  TempDir dir_;
  std::unique_ptr<Token> a_, b_, c_;
  std::unique_ptr<HookSession> session_;
};

// Header, trailer and size of one encrypted file of `plain` bytes.
void CheckLayout(const Data& file, std::size_t plain, bool fast, int32_t mode) {
  const std::size_t key_part = KeyPart(fast, mode);
  ASSERT_EQ(file.size(), 48 + key_part + plain + 4);
  EXPECT_EQ(Le32(file.data()), 0u) << "bytes 0-3";
  EXPECT_EQ(file[4], fast ? 1 : 0) << "mode flags";
  EXPECT_EQ(file[5], 1) << "trailer layout";
  EXPECT_EQ(Data(file.begin() + 6, file.begin() + 12), Data(6, 0)) << "bytes 6-11";
  EXPECT_NE(Data(file.begin() + 12, file.begin() + 48), Data(36, 0)) << "blob present";
  EXPECT_EQ(Le32(file.data() + file.size() - 4), ZlibCrc(file.data() + 4, file.size() - 8))
      << "trailer is the CRC-32 of bytes 4 to the end of the ciphertext";
}

TEST_F(FileTokens, FilesRoundTripChunkedLikeTheApplication) {
  struct Case {
    bool fast;
    std::size_t size;
  };
  const Case cases[] = {
      {false, 1},    {false, 100},           {false, 1023},      {false, 1024},
      {false, 1025}, {false, 2048},          {false, 5000},      {true, 1},
      {true, 100},   {true, 1023},           {true, 1024},       {true, 1025},
      {true, 2048},  {true, (3u << 20) + 5}, {true, kFastBlock},
  };
  for (int32_t mode : {1, 2, 3}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message()
                   << "mode " << mode << (k.fast ? " fast " : " token ") << k.size << " bytes");
      const Data plain = Pattern(k.size, static_cast<uint32_t>(k.size + mode));
      Data encrypted;
      std::vector<uint32_t> flags;
      ASSERT_EQ(EncryptLikeApp(plain, k.fast, For(mode), &encrypted, &flags), 0u);
      CheckLayout(encrypted, k.size, k.fast, mode);
      const uint32_t block = k.fast ? kFastBlock : kTokenBlock;
      if (k.size % block == 0) {
        ASSERT_GE(flags.size(), 2u);
        EXPECT_EQ(flags.back(), (k.fast ? FLAG_FAST : 0u) | FLAG_LAST) << "an empty last block";
      }
      // The ciphertext differs from the plaintext; checked from 8 bytes on,
      // since under a fresh random key a single byte comes out unchanged
      // once in 256 files.
      const std::size_t at = 48 + KeyPart(k.fast, mode);
      if (k.size >= 8) {
        EXPECT_NE(Data(encrypted.begin() + static_cast<std::ptrdiff_t>(at), encrypted.end() - 4),
                  plain);
      }
      Data decrypted;
      ASSERT_EQ(DecryptLikeApp(encrypted, For(mode), &decrypted), 0u);
      EXPECT_TRUE(decrypted == plain);
    }
  }
}

TEST_F(FileTokens, FilesDecryptOnlyWhereTheModeAllows) {
  struct Case {
    const char* what;
    int32_t mode;
    Token* decrypt_on;
    std::string phrase;
    std::string group;
    uint32_t expected;
  };
  const Case cases[] = {
      {"mode 1, token of the same set", 1, b_.get(), "kvPHRASE-file", "", 113},
      {"mode 1, wrong pass phrase", 1, a_.get(), "kvPHRASE-wrong", "", 113},
      {"mode 2, token of the same set", 2, b_.get(), "kvPHRASE-file", "", 0},
      {"mode 2, token of another set", 2, c_.get(), "kvPHRASE-file", "", 113},
      {"mode 3, group member", 3, b_.get(), "kvPHRASE-file", "team", 0},
      {"mode 3, wrong pass phrase", 3, b_.get(), "kvPHRASE-wrong", "team", 113},
      {"mode 3, another group of the same name", 3, c_.get(), "kvPHRASE-file", "team", 113},
      {"mode 3, unknown group", 3, b_.get(), "kvPHRASE-file", "nobody", 117},
  };
  for (bool fast : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << k.what << (fast ? ", fast" : ", token"));
      session_->Use(a_.get());
      const Data plain = Pattern(3000, 7);
      Data encrypted;
      ASSERT_EQ(EncryptLikeApp(plain, fast, For(k.mode), &encrypted), 0u);
      session_->Use(k.decrypt_on);
      SetError(120, nullptr);
      Data decrypted;
      EXPECT_EQ(DecryptLikeApp(encrypted, Crypt{k.mode, k.phrase, k.group}, &decrypted),
                k.expected);
      if (k.expected == 0) {
        EXPECT_TRUE(decrypted == plain);
      } else {
        EXPECT_EQ(cur_context.error_code, k.expected);
        EXPECT_TRUE(decrypted.empty()) << "nothing deciphered without the key";
      }
    }
  }
}

// Fast mode is GOST 28147-89 CFB from a zero register under the session key
// the token restores with the fast selector, continued across chunks. The
// host ciphers and checksums a chunk in pieces of 128 KiB: the chunks here
// span several pieces and end inside one, and the whole must still equal
// one CFB pass over the file (and its checksum the one over the whole).
TEST_F(FileTokens, FastModeCiphertextIsCfbUnderTheSessionKey) {
  constexpr std::size_t kFirst = 300000;           // two pieces and part of a third
  constexpr std::size_t kMiddle = 2 * 131072 + 8;  // one block past two pieces
  constexpr std::size_t kLast = 140005;            // a piece and a partial block
  const Data plain = Pattern(kFirst + kMiddle + kLast, 3);
  Data encrypted;
  const Crypt c{1, "", ""};
  Data part;
  for (const auto& [from, to, flags] :
       {std::tuple<std::size_t, std::size_t, uint32_t>{0, kFirst, FLAG_FAST | FLAG_FIRST},
        {kFirst, kFirst + kMiddle, FLAG_FAST},
        {kFirst + kMiddle, plain.size(), FLAG_FAST | FLAG_LAST}}) {
    const Data chunk(plain.begin() + static_cast<std::ptrdiff_t>(from),
                     plain.begin() + static_cast<std::ptrdiff_t>(to));
    ASSERT_EQ(PassChunk(&EncryptFileData, chunk, c, flags, &encrypted), 0u);
  }
  CheckLayout(encrypted, plain.size(), true, 1);

  ASSERT_EQ(APDU_MSEReset(cur_context.reader), 0u);
  ASSERT_EQ(APDU_MSESetEnc(cur_context.reader, 0x83, 0x0B), 0u);
  uint8_t key[64];
  uint64_t key_length = sizeof key;
  ASSERT_EQ(APDU_SetSesKey(cur_context.reader, nullptr, 0, encrypted.data() + 12, 36, 0x11, key,
                           &key_length),
            0u);
  ASSERT_EQ(key_length, 32u);
  uint32_t schedule[8];
  ASSERT_EQ(g2814789_set_key(schedule, key, 32), 0u);
  Data expected = plain;
  uint8_t reg[8] = {};
  gost_encrypt_cfb(schedule, reg, expected.data(), static_cast<uint32_t>(expected.size()));
  EXPECT_TRUE(Data(encrypted.begin() + 48, encrypted.end() - 4) == expected);

  // Decryption cut elsewhere: ciphertext parts of multiples of 8 but the
  // last, a middle part of several pieces (its checksum goes along with the
  // cipher) and a last part of more than one (checked before deciphering).
  Data decrypted;
  const std::vector<std::pair<std::size_t, uint32_t>> cuts = {
      {48 + 1000, FLAG_FIRST}, {400000, 0}, {encrypted.size() - 401048, FLAG_LAST}};
  std::size_t at = 0;
  for (const auto& [n, flags] : cuts) {
    const Data chunk(encrypted.begin() + static_cast<std::ptrdiff_t>(at),
                     encrypted.begin() + static_cast<std::ptrdiff_t>(at + n));
    ASSERT_EQ(PassChunk(&DecryptFileData, chunk, c, flags, &decrypted), 0u);
    at += n;
  }
  EXPECT_TRUE(decrypted == plain);
}

// Every bit of the enciphered key, the ciphertext and the trailer matters:
// a flip gives 121 and the chunk's output buffer stays untouched.
TEST_F(FileTokens, AnyFlippedBitGives121AndNoPlaintext) {
  struct Case {
    bool fast;
    int32_t mode;
  };
  for (const Case& k : {Case{false, 1}, Case{true, 1}, Case{true, 3}}) {
    SCOPED_TRACE(testing::Message() << (k.fast ? "fast" : "token") << " mode " << k.mode);
    const Data plain = Pattern(100, 11);
    Data encrypted;
    ASSERT_EQ(EncryptLikeApp(plain, k.fast, For(k.mode), &encrypted), 0u);
    ASSERT_EQ(encrypted.size(), 48 + KeyPart(k.fast, k.mode) + 100 + 4);
    for (std::size_t byte = 48; byte < encrypted.size(); ++byte) {
      for (int bit = 0; bit < 8; ++bit) {
        Data damaged = encrypted;
        damaged[byte] ^= static_cast<uint8_t>(1 << bit);
        SetError(120, nullptr);
        Data out(200, 0xEE);
        int32_t size = 200;
        const Crypt c = For(k.mode);
        ASSERT_EQ(
            DecryptFileData(damaged.data(), static_cast<uint32_t>(damaged.size()), out.data(),
                            &size, c.mode, c.phrase(), c.group_name(), FLAG_FIRST | FLAG_LAST),
            121u)
            << "byte " << byte << " bit " << bit;
        ASSERT_EQ(cur_context.error_code, 121u);
        ASSERT_EQ(size, 200);
        ASSERT_EQ(std::count(out.begin(), out.end(), 0xEE), 200);
      }
    }
  }
}

TEST_F(FileTokens, DamageInAnEarlierChunkIsCaughtOnTheLast) {
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast);
    const Data plain = Pattern(3000, 5);
    Data encrypted;
    ASSERT_EQ(EncryptLikeApp(plain, fast, For(2), &encrypted), 0u);
    encrypted[300] ^= 0x10;  // in the first 1024-byte read
    std::vector<uint32_t> flags;
    Data decrypted;
    EXPECT_EQ(DecryptLikeApp(encrypted, For(2), &decrypted, &flags), 121u);
    EXPECT_EQ(flags.back() & FLAG_LAST, static_cast<uint32_t>(FLAG_LAST));
    EXPECT_EQ(cur_context.error_code, 121u);
  }
}

TEST_F(FileTokens, ShortChunksGive112) {
  Data token_file, fast_group_file;
  ASSERT_EQ(EncryptLikeApp(Pattern(10, 1), false, For(1), &token_file), 0u);
  ASSERT_EQ(EncryptLikeApp(Pattern(10, 1), true, For(3), &fast_group_file), 0u);
  Data trailer_layout(50, 0);
  trailer_layout[5] = 1;
  struct Case {
    const char* what;
    Data chunk;
    int32_t mode;
    uint32_t flags;
    bool query;
  };
  const Case cases[] = {
      {"first chunk of 47 bytes", Data(token_file.begin(), token_file.begin() + 47), 1, FLAG_FIRST,
       false},
      {"size query of a 30-byte first chunk", Data(30, 0), 1, FLAG_FIRST, true},
      {"size query of a 50-byte first and last chunk", trailer_layout, 1, FLAG_FIRST | FLAG_LAST,
       true},
      {"header and 3 bytes as the whole file", Data(token_file.begin(), token_file.begin() + 51), 1,
       FLAG_FIRST | FLAG_LAST, false},
      {"fast group header with 31 bytes of key",
       Data(fast_group_file.begin(), fast_group_file.begin() + 48 + 31), 3, FLAG_FIRST, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetError(120, nullptr);
    Data out(100, 0xEE);
    int32_t size = 100;
    const Crypt c = For(k.mode);
    EXPECT_EQ(DecryptFileData(k.chunk.data(), static_cast<uint32_t>(k.chunk.size()),
                              k.query ? nullptr : out.data(), &size, c.mode, c.phrase(),
                              c.group_name(), k.flags),
              112u);
    EXPECT_EQ(cur_context.error_code, 112u);
    EXPECT_EQ(size, 100);
  }
  // A last chunk after the first that cannot hold the trailer.
  Data out(2000, 0);
  int32_t size = 2000;
  const Crypt c = For(1);
  ASSERT_EQ(
      DecryptFileData(token_file.data(), 50, out.data(), &size, 1, c.phrase(), nullptr, FLAG_FIRST),
      0u);
  size = 2000;
  EXPECT_EQ(DecryptFileData(token_file.data() + 50, 3, out.data(), &size, 1, c.phrase(), nullptr,
                            FLAG_LAST),
            112u);
}

// The older layout: byte 5 is 0, bytes 0-3 hold the CRC, no trailer.
TEST_F(FileTokens, OlderLayoutFilesAreCheckedAgainstTheHeaderCrc) {
  for (bool fast : {false, true}) {
    for (std::size_t n : {std::size_t{100}, std::size_t{3000}}) {
      SCOPED_TRACE(testing::Message() << (fast ? "fast " : "token ") << n);
      const Data plain = Pattern(n, 9);
      Data file;
      ASSERT_EQ(EncryptLikeApp(plain, fast, For(1), &file), 0u);
      file.resize(file.size() - 4);
      file[5] = 0;
      const uint32_t crc = ZlibCrc(file.data() + 4, file.size() - 4);
      for (int i = 0; i < 4; ++i) {
        file[static_cast<std::size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
      }
      Data decrypted;
      ASSERT_EQ(DecryptLikeApp(file, For(1), &decrypted), 0u);
      EXPECT_TRUE(decrypted == plain);

      file[0] ^= 1;
      EXPECT_EQ(DecryptLikeApp(file, For(1), &decrypted), 121u);
    }
  }
}

TEST_F(FileTokens, ChunksOutOfOrderOrBuffersTooSmallEndTheFile) {
  const Data chunk = Pattern(64, 2);
  Data out(200, 0);
  const Crypt c = For(1);
  struct Step {
    const char* what;
    uint32_t flags;
    int32_t capacity;
    uint32_t expected;
  };
  // Steps run in order on one sequence of calls.
  const Step steps[] = {
      {"middle chunk without a file", 0, 200, 102},
      {"first chunk", FLAG_FIRST, 200, 0},
      {"middle chunk into a small buffer", 0, 63, 106},
      {"middle chunk after the failure", 0, 200, 102},
      {"first chunk of a new file", FLAG_FIRST | FLAG_FAST, 200, 0},
      {"last chunk", FLAG_FAST | FLAG_LAST, 200, 0},
      {"middle chunk after the last", FLAG_FAST, 200, 102},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    SetError(120, nullptr);
    int32_t size = s.capacity;
    EXPECT_EQ(
        EncryptFileData(chunk.data(), 64, out.data(), &size, c.mode, c.phrase(), nullptr, s.flags),
        s.expected);
    EXPECT_EQ(cur_context.error_code, s.expected == 0 ? 120u : s.expected);
  }
}

TEST_F(FileTokens, AnAbandonedFileDoesNotDisturbTheNext) {
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast);
    const Crypt c = For(1);
    Data ignored;
    // Half a file: a first chunk whose chain is left open.
    ASSERT_EQ(PassChunk(&EncryptFileData, Pattern(1024, 1), c, FLAG_FIRST | (fast ? FLAG_FAST : 0),
                        &ignored),
              0u);
    const Data plain = Pattern(2500, 4);
    Data encrypted, decrypted;
    ASSERT_EQ(EncryptLikeApp(plain, fast, c, &encrypted), 0u);
    // Half a decryption, then the whole one.
    ASSERT_EQ(PassChunk(&DecryptFileData, Data(encrypted.begin(), encrypted.begin() + 1024), c,
                        FLAG_FIRST, &ignored),
              0u);
    ASSERT_EQ(DecryptLikeApp(encrypted, c, &decrypted), 0u);
    EXPECT_TRUE(decrypted == plain);
    // A message in between files works on the same token.
    uint32_t size = 0;
    ASSERT_EQ(EncryptMes("between", nullptr, &size, 1, nullptr, nullptr), 0u);
    std::vector<char> text(size);
    ASSERT_EQ(EncryptMes("between", text.data(), &size, 1, nullptr, nullptr), 0u);
  }
}

// An empty last chunk: in token mode it ends the open chain; decryption of a
// last chunk holding only the trailer does the same.
TEST_F(FileTokens, EmptyLastChunksKeepTheFileDecryptable) {
  for (int32_t mode : {1, 2, 3}) {
    for (bool fast : {false, true}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << (fast ? " fast" : " token"));
      const Crypt c = For(mode);
      const Data plain = Pattern(2048, 6);
      Data encrypted;
      std::vector<uint32_t> flags;
      ASSERT_EQ(EncryptLikeApp(plain, fast, c, &encrypted, &flags, 1024), 0u);
      ASSERT_EQ(flags.size(), 3u);
      CheckLayout(encrypted, 2048, fast, mode);
      // Decryption with the trailer alone in the last chunk.
      const std::size_t head = encrypted.size() - 4;
      Data decrypted;
      ASSERT_EQ(PassChunk(&DecryptFileData, Data(encrypted.begin(), encrypted.begin() + 1080), c,
                          FLAG_FIRST, &decrypted),
                0u);
      ASSERT_EQ(PassChunk(&DecryptFileData,
                          Data(encrypted.begin() + 1080,
                               encrypted.begin() + static_cast<std::ptrdiff_t>(head)),
                          c, 0, &decrypted),
                0u);
      ASSERT_EQ(
          PassChunk(&DecryptFileData,
                    Data(encrypted.begin() + static_cast<std::ptrdiff_t>(head), encrypted.end()), c,
                    FLAG_LAST, &decrypted),
          0u);
      EXPECT_TRUE(decrypted == plain);
      // An empty file: header and trailer only.
      Data empty_file;
      ASSERT_EQ(PassChunk(&EncryptFileData, Data(), c,
                          FLAG_FIRST | FLAG_LAST | (fast ? FLAG_FAST : 0), &empty_file),
                0u);
      CheckLayout(empty_file, 0, fast, mode);
      ASSERT_EQ(DecryptLikeApp(empty_file, c, &decrypted), 0u);
      EXPECT_TRUE(decrypted.empty());
    }
  }
}

TEST_F(FileTokens, TheSessionKeyLeavesMemoryWithTheFile) {
  for (uint32_t last_result : {0u, 121u}) {
    SCOPED_TRACE(last_result);
    const Data plain = Pattern(100, 8);
    Data encrypted, decrypted;
    ASSERT_EQ(EncryptLikeApp(plain, true, For(1), &encrypted), 0u);
    EXPECT_EQ(std::count(kelvo::_file_header, kelvo::_file_header + 48, 0x5A), 48);
    if (last_result != 0) {
      encrypted[60] ^= 1;
    }
    ASSERT_EQ(DecryptLikeApp(encrypted, For(1), &decrypted), last_result);
    EXPECT_EQ(std::count(kelvo::_file_header, kelvo::_file_header + 48, 0x5A), 48);
  }
}

// ---- Exact commands with the scripted fake -------------------------------

std::string Repeat(const std::string& pair, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += pair;
  }
  return out;
}

TEST(FileCommands, TokenModeChunksFormOneChainEndedByTheEmptyLastChunk) {
  FakeToken fake;
  cur_context.reader = fake.reader();
  for (int i = 0; i < 3; ++i) {
    fake.Answer("90 00");
  }
  fake.Expect("80 36 01 01 00", Repeat("B1", 36) + "90 00");
  // 1024 bytes: four pieces of 232 and one of 96, all chained.
  for (std::size_t n : {232, 232, 232, 232, 96}) {
    fake.Answer("02" + Repeat("C1", n) + "90 00");
  }
  fake.Answer("02 C9 90 00");  // the closing command of the empty last chunk
  const Crypt c{1, "", ""};
  Data encrypted;
  std::vector<uint32_t> flags;
  ASSERT_EQ(EncryptLikeApp(Pattern(1024, 1), false, c, &encrypted, &flags), 0u);
  EXPECT_EQ(flags, (std::vector<uint32_t>{FLAG_FIRST, FLAG_LAST}));
  const std::vector<Bytes>& sent = fake.Commands();
  ASSERT_EQ(sent.size(), 10u);
  for (std::size_t i = 4; i < 9; ++i) {
    EXPECT_EQ(sent[i][0], 0x10) << "command " << i << " continues the chain";
    EXPECT_EQ(ToHex(Bytes(sent[i].begin() + 1, sent[i].begin() + 4)), "2A 86 80");
  }
  EXPECT_EQ(sent[9], HexBytes("00 2A 86 80 01 00"));
  ASSERT_EQ(encrypted.size(), 48u + 1024 + 4);
  EXPECT_EQ(Data(encrypted.begin() + 48, encrypted.end() - 4), Data(1024, 0xC1))
      << "the closing command's answer is not part of the file";
  EXPECT_EQ(Le32(encrypted.data() + 1072), ZlibCrc(encrypted.data() + 4, 1068));
  cur_context.reader = nullptr;
}

TEST(FileCommands, TokenModeDecryptionEndsTheChainOnATrailerOnlyLastChunk) {
  FakeToken fake;
  cur_context.reader = fake.reader();
  Data file(48, 0);
  file[5] = 1;
  for (std::size_t i = 12; i < 48; ++i) {
    file[i] = 0xB1;
  }
  file.insert(file.end(), 10, 0xC1);
  const uint32_t crc = ZlibCrc(file.data() + 4, file.size() - 4);
  for (int i = 0; i < 4; ++i) {
    file.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  }
  for (int i = 0; i < 3; ++i) {
    fake.Answer("90 00");
  }
  fake.Expect("80 36 02 01 24" + Repeat("B1", 36), "90 00");
  fake.Expect("10 2A 80 86 0B 02" + Repeat("C1", 10), Repeat("61", 10) + "90 00");
  fake.Expect("00 2A 80 86 02 02 00", "00 90 00");
  const Crypt c{1, "", ""};
  Data plain;
  ASSERT_EQ(PassChunk(&DecryptFileData, Data(file.begin(), file.end() - 4), c, FLAG_FIRST, &plain),
            0u);
  ASSERT_EQ(PassChunk(&DecryptFileData, Data(file.end() - 4, file.end()), c, FLAG_LAST, &plain),
            0u);
  EXPECT_EQ(plain, Data(10, 0x61));
  cur_context.reader = nullptr;
}

TEST(FileCommands, FastGroupModeEnciphersTheHostKeyOnTheToken) {
  FakeToken fake;
  cur_context.reader = fake.reader();
  fake.Answer("90 00");
  fake.Answer("90 00");
  fake.Expect("00 22 C1 B8 06 83 01 0F 8C 01 03", "90 00");
  fake.Expect("80 3A 04 00 40" + Repeat("67", 4) + Repeat("00", 60), "90 00");
  fake.Expect("80 36 01 03 02 70 70", Repeat("B1", 36) + "90 00");
  fake.Expect("00 84 00 00 20", Repeat("4B", 32) + "90 00");
  fake.Expect("00 2A 86 80 20" + Repeat("4B", 32), "02" + Repeat("E1", 32) + "90 00");
  const Data plain = Pattern(100, 1);
  int32_t size = 0;
  ASSERT_EQ(EncryptFileData(plain.data(), 100, nullptr, &size, 3, "pp", "gggg",
                            FLAG_FAST | FLAG_FIRST | FLAG_LAST),
            0u);
  ASSERT_EQ(size, 184);
  Data out(184, 0);
  ASSERT_EQ(EncryptFileData(plain.data(), 100, out.data(), &size, 3, "pp", "gggg",
                            FLAG_FAST | FLAG_FIRST | FLAG_LAST),
            0u);
  EXPECT_EQ(Data(out.begin() + 48, out.begin() + 80), Data(32, 0xE1));
  uint32_t schedule[8];
  const Data key(32, 0x4B);
  ASSERT_EQ(g2814789_set_key(schedule, key.data(), 32), 0u);
  Data expected = plain;
  uint8_t reg[8] = {};
  gost_encrypt_cfb(schedule, reg, expected.data(), 100);
  EXPECT_EQ(Data(out.begin() + 80, out.begin() + 180), expected);
  EXPECT_EQ(Le32(out.data() + 180), ZlibCrc(out.data() + 4, 176));
  cur_context.reader = nullptr;
}

}  // namespace

namespace {

// The fast group-mode session key comes from GET CHALLENGE: fewer random
// bytes than the key needs must fail, not leave the rest of the key zero.
TEST(FileCommands, ShortChallengeAnswerIsRefused) {
  FakeToken fake;
  cur_context.reader = fake.reader();
  fake.Answer("90 00");  // SELECT application
  fake.Answer("90 00");  // MSE restore
  fake.Answer("90 00");  // MSE set
  fake.Answer("90 00");  // SELECT group
  std::string answer;
  for (int i = 0; i < 36; ++i) {
    answer += "11 ";
  }
  fake.Answer(answer + "90 00");  // the session key blob
  std::string random;
  for (int i = 0; i < 31; ++i) {
    random += "22 ";
  }
  fake.Answer(random + "90 00");  // 31 bytes where 32 are needed
  const uint8_t data[16] = {};
  std::vector<uint8_t> out(48 + 32 + 16 + 4);
  int32_t size = static_cast<int32_t>(out.size());
  EXPECT_EQ(EncryptFileData(data, sizeof data, out.data(), &size, 3, "", "team",
                            FLAG_FAST | FLAG_FIRST | FLAG_LAST),
            101u);
  EXPECT_EQ(cur_context.error_code, 101u);
  cur_context.reader = nullptr;
}

// A negative capacity is no room at all, never a huge one.
TEST(FileCommands, NegativeCapacityIsTooSmall) {
  FakeToken fake;
  cur_context.reader = fake.reader();
  const uint8_t data[16] = {};
  uint8_t out[8];
  for (uint32_t flags : {FLAG_FIRST | FLAG_LAST, FLAG_FAST | FLAG_FIRST | FLAG_LAST}) {
    for (int i = 0; i < 3; ++i) {
      fake.Answer("90 00");  // SELECT application, MSE restore, MSE set
    }
    int32_t size = -1;
    EXPECT_EQ(EncryptFileData(data, sizeof data, out, &size, 1, "", "", flags), 106u);
    EXPECT_EQ(size, -1);
  }
  EXPECT_EQ(fake.Commands().size(), 6u);  // no session key, nothing enciphered
  cur_context.reader = nullptr;
}

}  // namespace
