// Message and file encryption between two virtual tokens over pcscd: A and
// B provisioned as a set (B speaks T=0), so that mode 2 crosses between them
// and mode 1 does not; mode 3 through a group of A that B joined.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "card_wire/token_layer.h"
#include "context.h"
#include "pcsc_env.h"
#include "test_secrets.h"

namespace {

using kelvo::test::PcscEnv;
using Data = std::vector<uint8_t>;

// Encrypts on token A in the first reader and decrypts on token B in the second, for messages and
// for files. Both tokens stay inserted and one PC/SC context stays open for the whole suite, while
// UseToken moves cur_context.reader from one token to the other. EncryptFile and DecryptFile cut a
// file into blocks, flag the first and last, and pass each through Chunk to the library. Expected
// codes on B show which modes cross between the tokens.
constexpr int kPort = 36050;
using kelvo::test::secrets::kPin;

// Closes only the card connection; the context opened for the suite is kept for the next UseToken.
void Release() {
  if (cur_context.reader != nullptr) {
    CloseReader(cur_context.reader);
    FreeReaderStruct(cur_context.reader);
    cur_context.reader = nullptr;
  }
}

// Makes the token in `reader` current and verifies its PIN.
void UseToken(const char* reader) {
  // Each switch starts from a new connection, so selection and PIN verification are done again
  // every time. A failed ASSERT here returns to the test without stopping it.
  Release();
  ASSERT_EQ(SelectReader(reader), 0u);
  ASSERT_EQ(APDU_SelectApplication(cur_context.reader), 0u);
  ASSERT_EQ(APDU_VerifyPassword(cur_context.reader, 0x05, reinterpret_cast<const uint8_t*>(kPin),
                                static_cast<uint8_t>(std::strlen(kPin))),
            0u);
}

// Pads with zeros to the fixed 64 bytes the group commands are given: "flow" becomes four letters
// and 60 zeros. The text must not exceed 64 bytes, since the copy does not check.
Data Field(const std::string& text) {
  Data field(64, 0);
  std::copy(text.begin(), text.end(), field.begin());
  return field;
}

Data Pattern(std::size_t n) {
  Data data(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The first term alone repeats every 256 bytes; the XOR with i >> 8 makes neighbouring blocks
    // differ, so swapped ones would show. Index 0 gives 7, index 1024 gives 7 ^ 4 = 3.
    data[i] = static_cast<uint8_t>((i * 131 + 7) ^ (i >> 8));
  }
  return data;
}

using FileOp = uint32_t (*)(const uint8_t*, uint32_t, uint8_t*, int32_t*, int32_t, const char*,
                            const char*, uint32_t);

// group names the group for mode 3 and is null for modes 1 and 2.
struct Crypt {
  int32_t mode;
  const char* phrase;
  const char* group;
};

// Calls op twice, first with a null output to learn the size, then with a buffer. Output is
// appended only on success, so after a failure it still holds the earlier chunks.
uint32_t Chunk(FileOp op, const Data& chunk, const Crypt& c, uint32_t flags, Data* output) {
  int32_t size = 0;
  uint32_t result = op(chunk.data(), static_cast<uint32_t>(chunk.size()), nullptr, &size, c.mode,
                       c.phrase, c.group, flags);
  if (result != 0) {
    return result;
  }
  // The extra byte keeps out.data() non-null when size is 0; a null pointer would turn the second
  // call into another size query.
  Data out(static_cast<std::size_t>(size) + 1);
  result = op(chunk.data(), static_cast<uint32_t>(chunk.size()), out.data(), &size, c.mode,
              c.phrase, c.group, flags);
  if (result == 0) {
    output->insert(output->end(), out.begin(), out.begin() + size);
  }
  return result;
}

// The application's loops: 1024-byte blocks in token mode, 10 MiB in fast
// mode, an empty last block after an exact multiple; decryption reads
// 1024 + 8 bytes first, carrying 8 bytes to the next call.
uint32_t EncryptFile(const Data& file, bool fast, const Crypt& c, Data* output) {
  const std::size_t block = fast ? 10485760 : 1024;
  output->clear();
  // Only a block shorter than the full size ends the loop. In token mode 3072 bytes give three
  // full blocks and then an empty one with FLAG_LAST, while 1500 give 1024 and 476.
  for (std::size_t at = 0;; at += block) {
    const std::size_t n = std::min(block, file.size() - at);
    const uint32_t flags =
        (fast ? FLAG_FAST : 0) | (at == 0 ? FLAG_FIRST : 0) | (n < block ? FLAG_LAST : 0);
    const uint32_t result = Chunk(&EncryptFileData,
                                  Data(file.begin() + static_cast<std::ptrdiff_t>(at),
                                       file.begin() + static_cast<std::ptrdiff_t>(at + n)),
                                  c, flags, output);
    if (result != 0 || n < block) {
      return result;
    }
  }
}

uint32_t DecryptFile(const Data& file, const Crypt& c, Data* output) {
  std::size_t block = 1024;
  output->clear();
  Data carried;
  for (std::size_t at = 0;;) {
    // Eight bytes are held back each round, so the last call has the file's end in one piece even
    // if little is left to read. An encrypted file of 3124 bytes is passed on as 1024, 1032, 1032
    // and 36 bytes.
    const std::size_t n = std::min(block + 8, file.size() - at);
    const auto begin = file.begin() + static_cast<std::ptrdiff_t>(at);
    Data data = carried;
    const bool last = n < block + 8;
    const std::size_t take = last ? n : block;
    data.insert(data.end(), begin, begin + static_cast<std::ptrdiff_t>(take));
    carried.assign(begin + static_cast<std::ptrdiff_t>(take),
                   begin + static_cast<std::ptrdiff_t>(n));
    const uint32_t flags = (at == 0 ? FLAG_FIRST : 0) | (last ? FLAG_LAST : 0);
    // Bit 0 of the fifth byte marks fast mode. The block size changes only for later reads, as
    // this round's bytes are already taken.
    if (at == 0 && data.size() >= 5 && (data[4] & 1) != 0) {
      block = 10485760;
    }
    at += n;
    const uint32_t result = Chunk(&DecryptFileData, data, c, flags, output);
    if (result != 0 || last) {
      return result;
    }
  }
}

std::string EncryptText(const std::string& message, const Crypt& c) {
  uint32_t size = 0;
  EXPECT_EQ(EncryptMes(message.c_str(), nullptr, &size, c.mode, c.phrase, c.group), 0u);
  std::string out(size, '\0');
  EXPECT_EQ(EncryptMes(message.c_str(), out.data(), &size, c.mode, c.phrase, c.group), 0u);
  // Going through c_str() cuts the string at its first null, so its size counts text only.
  return out.c_str();
}

// message is written only if both calls succeed; the tests rely on it staying untouched after a
// failure.
uint32_t DecryptText(const std::string& text, const Crypt& c, std::string* message) {
  uint32_t size = 0;
  uint32_t result = DecryptMes(text.c_str(), nullptr, &size, c.mode, c.phrase, c.group);
  std::string out(size, '\0');
  if (result == 0) {
    result = DecryptMes(text.c_str(), out.data(), &size, c.mode, c.phrase, c.group);
  }
  if (result == 0) {
    message->assign(out.c_str());
  }
  return result;
}

class CryptoFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = std::make_unique<PcscEnv>("crypto", kPort);
    if (!env_->started()) {
      // ready_ stays false, so SetUp fails each test instead of letting it run without tokens.
      return;
    }
    const std::string a = env_->Provision("a", "");
    const std::string b = env_->Provision("b", "--protocol t0 --share-set-with " + a);
    // The chain stops at the first failure, and the context is opened only once both tokens are
    // in.
    ready_ = !a.empty() && !b.empty() && env_->Insert("a", a, 0) && env_->Insert("b", b, 1) &&
             OpenReaderContext(nullptr) == 0;
  }
  static void TearDownTestSuite() {
    Release();
    CloseReaderContext();
    env_.reset();
  }
  void SetUp() override { ASSERT_TRUE(ready_); }
  void TearDown() override { Release(); }

  static std::unique_ptr<PcscEnv> env_;
  static bool ready_;
};
std::unique_ptr<PcscEnv> CryptoFlow::env_;
bool CryptoFlow::ready_ = false;

TEST_F(CryptoFlow, MessagesCrossToTheOtherTokenOnlyInModesTwoAndThree) {
  UseToken(PcscEnv::kReader0);
  const Data group = Field("flow");
  const Data phrase = Field(kelvo::test::secrets::kPhrase);
  ASSERT_EQ(APDU_CreateGroup(cur_context.reader, group.data(), 64, phrase.data(), 64), 0u);
  // B joins A's group: request on B, invitation on A, acceptance on B.
  UseToken(PcscEnv::kReader1);
  uint8_t request[255];
  uint8_t request_length = sizeof request;
  ASSERT_EQ(
      APDU_CreateRequestGroup(cur_context.reader, phrase.data(), 64, request, &request_length), 0u);
  UseToken(PcscEnv::kReader0);
  uint8_t invitation[255];
  uint8_t invitation_length = sizeof invitation;
  // CreateInviteGroup takes no group name, so the group must be selected on this new connection
  // first.
  ASSERT_EQ(APDU_SelectGroup(cur_context.reader, group.data(), 64), 0u);
  ASSERT_EQ(APDU_CreateInviteGroup(cur_context.reader, request, request_length, invitation,
                                   &invitation_length),
            0u);
  UseToken(PcscEnv::kReader1);
  ASSERT_EQ(APDU_AcceptInviteGroup(cur_context.reader, invitation, invitation_length, group.data(),
                                   64, phrase.data(), 64),
            0u);

  struct Case {
    Crypt crypt;
    uint32_t on_b;
  };
  // B answers mode 1 with 113, the same code a wrong phrase gets below. A group name B does not
  // hold gives 117.
  const Case cases[] = {{{1, "kvPHRASE-secret", nullptr}, 113},
                        {{2, "kvPHRASE-secret", nullptr}, 0},
                        {{3, "kvPHRASE-secret", "flow"}, 0},
                        {{3, "kvPHRASE-secret", "absent"}, 117}};
  const std::string message(600, 'q');
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.crypt.mode << " " << k.crypt.group);
    UseToken(PcscEnv::kReader0);
    // Encryption uses "flow" even in the "absent" case, so only the lookup on B can fail.
    const Crypt enc{k.crypt.mode, k.crypt.phrase, k.crypt.mode == 3 ? "flow" : nullptr};
    const std::string text = EncryptText(message, enc);
    // Two characters per message byte and 72 more: 1272 here.
    ASSERT_EQ(text.size(), 72u + 2 * 600);
    std::string back;
    // Reading the text back on A first shows it is intact, so a failure on B comes from the token
    // and not the text.
    ASSERT_EQ(DecryptText(text, enc, &back), 0u) << "on the token that encrypted it";
    EXPECT_EQ(back, message);
    UseToken(PcscEnv::kReader1);
    back.clear();
    EXPECT_EQ(DecryptText(text, k.crypt, &back), k.on_b);
    EXPECT_EQ(back, k.on_b == 0 ? message : "");
    // The wrong phrase is tried only where the right one works, so the phrase alone accounts for
    // the 113.
    if (k.on_b == 0) {
      EXPECT_EQ(DecryptText(text, Crypt{k.crypt.mode, "kvPHRASE-wrong", k.crypt.group}, &back),
                113u);
    }
  }
}

TEST_F(CryptoFlow, FilesOfExactBlockMultiplesCrossInModeTwo) {
  struct Case {
    bool fast;
    std::size_t size;
  };
  // 3072 and 10485760 are exact multiples of their block sizes and end in an empty last chunk;
  // 1500 and 5000 end in a short one.
  for (const Case& k :
       {Case{false, 3072}, Case{false, 1500}, Case{true, 10485760}, Case{true, 5000}}) {
    SCOPED_TRACE(testing::Message() << (k.fast ? "fast " : "token ") << k.size);
    const Data plain = Pattern(k.size);
    UseToken(PcscEnv::kReader0);
    Data encrypted;
    ASSERT_EQ(EncryptFile(plain, k.fast, Crypt{2, kelvo::test::secrets::kOtherPhrase, nullptr},
                          &encrypted),
              0u);
    ASSERT_EQ(encrypted.size(), 48 + k.size + 4);
    UseToken(PcscEnv::kReader1);
    Data decrypted;
    ASSERT_EQ(
        DecryptFile(encrypted, Crypt{2, kelvo::test::secrets::kOtherPhrase, nullptr}, &decrypted),
        0u);
    EXPECT_TRUE(decrypted == plain);
    // Four bytes follow the data, so this index is the last data byte. Flipping one bit there must
    // make decryption fail with 121, which is also recorded in cur_context.
    encrypted[encrypted.size() - 5] ^= 0x80;
    EXPECT_EQ(
        DecryptFile(encrypted, Crypt{2, kelvo::test::secrets::kOtherPhrase, nullptr}, &decrypted),
        121u);
    EXPECT_EQ(cur_context.error_code, 121u);
  }
}

}  // namespace
