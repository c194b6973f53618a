// Session keys and ciphering through the token layer, on T=0 and T=1
// tokens: round trips in the three work modes, who can restore a session
// key and who cannot, the fast-mode session key, chains whose register runs
// across pieces, and keys removed by the wipe.

#include "card_wire/token_layer.h"
#include "vtoken_fixture.h"

namespace vt {
namespace {

// Encrypts and restores messages through a Host that is pointed at one virtual token at a time,
// logging in before keys or groups are used. A sealed message is a 36-byte session key blob
// followed by ciphertext as long as the plaintext, and decryption must first restore the key from
// that blob. The tests vary the piece sizes, the reading token, pass phrase and group, compare the
// token's cipher with one run on the host, and finally wipe the token.
constexpr uint32_t kNotRestorable = 113;
// Both codes come from SetError for the same result 5, so the card's status word decides between
// them: 0x63C0 gives 113 and 0x6A83 gives this one.
constexpr uint32_t kKeyDamaged = 114;

// The letters repeat every 26 bytes, so byte 26 is 'a' again. The content is fixed, which makes a
// failure repeatable.
Bytes Message(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<uint8_t>('a' + i % 26);
  }
  return out;
}

class Crypto : public ::testing::TestWithParam<Protocol> {
 protected:
  ProvisionOptions Opts() const { return Options(6, Model::kOther, GetParam()); }
  TempDir dir_;
};

// The two piece sizes are independent, so data enciphered with one split must decipher with
// another.
struct RoundTrip {
  int mode;
  std::size_t size;
  std::size_t encrypt_piece;
  std::size_t decrypt_piece;
};

TEST_P(Crypto, RoundTripsInEveryModeWithOutputAsLongAsInput) {
  auto token = MakeToken(dir_, "t", Opts());
  Host host(token.get());
  ASSERT_EQ(host.Login(), 0u);
  ASSERT_EQ(host.CreateGroup("team", "kvPHRASE-group"), 0u);
  // 232 is 29 whole 8-byte cipher blocks, while 7, 5, 1 and 254 cut inside a block, so the
  // register has to carry over mid-block. For example, 17 bytes in pieces of 5 go as 5, 5, 5 and
  // 2, and 233 bytes in pieces of 232 leave a last piece of one byte.
  const RoundTrip cases[] = {{1, 1, 232, 232}, {1, 233, 232, 232}, {2, 1000, 232, 7},
                             {3, 464, 232, 1}, {3, 17, 5, 232},    {2, 255, 254, 254}};
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + ", " + std::to_string(c.size) + " bytes");
    const Bytes message = Message(c.size);
    Bytes sealed;
    ASSERT_EQ(host.Encrypt(c.mode, "kvPHRASE-pass", "team", message, &sealed, c.encrypt_piece), 0u);
    ASSERT_EQ(sealed.size(), 36 + message.size());
    EXPECT_NE(Bytes(sealed.begin() + 36, sealed.end()), message);
    Bytes opened;
    ASSERT_EQ(host.Decrypt(c.mode, "kvPHRASE-pass", "team", sealed, &opened, c.decrypt_piece), 0u);
    EXPECT_EQ(opened, message);
  }
}

// Who can restore a session key: the same token with the same pass phrase,
// the other member of a token set in mode 2, a group member in mode 3.
TEST_P(Crypto, RestoringNeedsTheSameKeyPassPhraseAndGroup) {
  auto alice = MakeToken(dir_, "alice", Opts());
  // Only this copy of the options names alice's file, so carol stays outside the set. Alice must
  // be made first for her file to be shared.
  ProvisionOptions set_member = Opts();
  set_member.share_set_with = dir_.File("alice");
  auto bob = MakeToken(dir_, "bob", set_member);
  auto carol = MakeToken(dir_, "carol", Opts());
  Host host(alice.get());
  ASSERT_EQ(host.Login(), 0u);
  ASSERT_EQ(host.CreateGroup("team", "kvPHRASE-group"), 0u);
  // It has the same pass phrase as "team", so the "another group" row differs in the group alone.
  ASSERT_EQ(host.CreateGroup("other", "kvPHRASE-group"), 0u);
  ASSERT_EQ(host.Join(bob.get(), alice.get(), "team", "kvPHRASE-group", "kvPHRASE-group", "ours"),
            0u);

  struct Case {
    const char* name;
    int mode;
    const char* group;  // on alice
    Token* reader;
    int restore_mode;
    const char* pass_phrase;
    const char* reader_group;
    bool restores;
  };
  const Case cases[] = {
      {"mode 1, same token", 1, "", alice.get(), 1, "kvPHRASE-phrase", "", true},
      {"mode 1, wrong pass phrase", 1, "", alice.get(), 1, "kvPHRASE-phrasE", "", false},
      {"mode 1, another token of the set", 1, "", bob.get(), 1, "kvPHRASE-phrase", "", false},
      {"mode 2, set member", 2, "", bob.get(), 2, "kvPHRASE-phrase", "", true},
      {"mode 2, not a set member", 2, "", carol.get(), 2, "kvPHRASE-phrase", "", false},
      {"mode 2 blob restored in mode 1", 2, "", alice.get(), 1, "kvPHRASE-phrase", "", false},
      {"mode 3, member under its own name", 3, "team", bob.get(), 3, "kvPHRASE-phrase", "ours",
       true},
      {"mode 3, another group", 3, "team", alice.get(), 3, "kvPHRASE-phrase", "other", false},
      {"mode 3, wrong pass phrase", 3, "team", bob.get(), 3, "", "ours", false},
  };
  const Bytes message = Message(40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous row left the host on its reader, so each row has to return to alice before
    // encrypting.
    host.Use(alice.get());
    Bytes sealed;
    ASSERT_EQ(host.Encrypt(c.mode, "kvPHRASE-phrase", c.group, message, &sealed), 0u);
    host.Use(c.reader);
    ASSERT_EQ(host.Login(), 0u);
    Bytes opened;
    const uint32_t result =
        host.Decrypt(c.restore_mode, c.pass_phrase, c.reader_group, sealed, &opened);
    if (c.restores) {
      EXPECT_EQ(result, 0u);
      EXPECT_EQ(opened, message);
    } else {
      // Result 5 is also what a wiped token gives, so the status word and the mapped error are
      // needed to show that the key was refused, not absent.
      EXPECT_EQ(result, 5u);
      EXPECT_EQ(host.sw(), 0x63C0);
      EXPECT_EQ(SetError(5, host.reader()), kNotRestorable);
    }
  }
}

// Fast mode: the token hands out the session key with the blob, gives the
// same key back for the blob, and enciphers with exactly that key.
TEST_P(Crypto, FastModeHandsOutTheSessionKeyItUses) {
  auto token = MakeToken(dir_, "t", Opts());
  Host host(token.get());
  ASSERT_EQ(host.Login(), 0u);
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(host.Prepare(mode, ""), 0u);
    const Bytes phrase = Text("kvPHRASE-fast");
    const auto phrase_length = static_cast<uint8_t>(phrase.size());
    uint8_t answer[68];
    // Holds the buffer's capacity going in and the number of bytes written coming out.
    uint64_t length = sizeof answer;
    ASSERT_EQ(
        APDU_GenSesKey(host.reader(), phrase.data(), phrase_length, 0x10 + mode, answer, &length),
        0u);
    // The answer is the 36-byte blob followed by the 32-byte session key in the clear.
    ASSERT_EQ(length, 68u);
    const Bytes blob(answer, answer + 36);
    const Bytes key(answer + 36, answer + 68);

    const Bytes message = Message(100);
    Bytes by_token(100);
    ASSERT_EQ(APDU_PSO_Enc(host.reader(), message.data(), 100, by_token.data(), true), 0u);
    uint32_t schedule[8];
    uint8_t reg[8] = {};
    ASSERT_EQ(g2814789_set_key(schedule, key.data(), 32), 0u);
    Bytes by_host = message;
    // Starts from an all-zero register and works in place. 100 bytes are 12 blocks and 4 bytes
    // over, so the match also covers a partial last block.
    gost_encrypt_cfb(schedule, reg, by_host.data(), 100);
    EXPECT_EQ(by_token, by_host);

    Bytes data = phrase;
    data.insert(data.end(), blob.begin(), blob.end());
    uint8_t restored[32];
    uint64_t restored_length = sizeof restored;
    ASSERT_EQ(APDU_SetSesKey(host.reader(), phrase.data(), phrase_length, blob.data(), 36,
                             0x10 + mode, restored, &restored_length),
              0u);
    // Building the vector from the returned length makes this check the length as well as the
    // bytes.
    EXPECT_EQ(Bytes(restored, restored + restored_length), key);
    // A fast blob is not restored as a token-mode one, nor the other way.
    EXPECT_EQ(APDU_SetSesKey(host.reader(), phrase.data(), phrase_length, blob.data(), 36, mode,
                             nullptr, nullptr),
              5u);
    EXPECT_EQ(host.sw(), 0x63C0);
  }
}

TEST_P(Crypto, WipeRemovesKeysAndGroups) {
  auto token = MakeToken(dir_, "t", Opts());
  Host host(token.get());
  ASSERT_EQ(host.Login(), 0u);
  ASSERT_EQ(host.CreateGroup("team", "kvPHRASE-group"), 0u);
  Bytes sealed;
  ASSERT_EQ(host.Encrypt(1, "", "", Message(10), &sealed), 0u);
  // The wipe password is presented before the clear command, and the message was sealed earlier so
  // that its blob belongs to a key that did exist.
  ASSERT_EQ(host.Verify(kWipe, kWipeText), 0u);
  ASSERT_EQ(APDU_ClearCard(host.reader()), 0u);

  Bytes opened;
  // The blob was sealed in mode 1, yet mode 2 also answers 0x6A83 and not 0x63C0: a missing key is
  // reported ahead of a mismatched blob.
  for (int mode : {1, 2}) {
    EXPECT_EQ(host.Decrypt(mode, "", "", sealed, &opened), 5u);
    EXPECT_EQ(host.sw(), 0x6A83);
    EXPECT_EQ(SetError(5, host.reader()), kKeyDamaged);
  }
  EXPECT_EQ(host.Encrypt(3, "", "team", Message(10), &sealed), 117u);
  // The made-up entry shows that ListGroups clears the list it is given, since an untouched list
  // would fail the check for empty.
  std::vector<std::pair<std::string, bool>> groups{{"x", true}};
  ASSERT_EQ(host.ListGroups(&groups), 0u);
  EXPECT_TRUE(groups.empty());
}

INSTANTIATE_TEST_SUITE_P(Protocols, Crypto, ::testing::Values(Protocol::kT0, Protocol::kT1),
                         [](const auto& info) {
                           // Googletest needs unique names of letters and digits here.
                           return std::string(info.param == Protocol::kT0 ? "T0" : "T1");
                         });

}  // namespace
}  // namespace vt
