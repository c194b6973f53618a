// Duplication through the token layer: export in pieces, import into a
// wiped token, and a duplicate that decrypts what the original encrypted and
// administers the groups the original administered.

#include "vtoken_fixture.h"

namespace vt {
namespace {

using GroupList = std::vector<std::pair<std::string, bool>>;

// The host's export loop: pieces of at most 255 bytes until an empty one.
uint32_t Export(Host& host, std::vector<Bytes>* pieces) {
  pieces->clear();
  uint32_t result = host.SelectApp();
  if (result == 0) {
    result = host.Verify(kPuk, kPukText);
  }
  while (result == 0) {
    uint8_t buffer[256];
    uint64_t length = sizeof buffer;
    result = APDU_GetDublBlob(host.reader(), buffer, &length);
    if (result != 0 || length == 0) {
      break;
    }
    EXPECT_LE(length, 255u);
    pieces->emplace_back(buffer, buffer + length);
  }
  return result;
}

// The host's duplicate-writing steps: PUK, wipe, the pieces, the closing
// command.
uint32_t WipeAndImport(Host& host, const std::vector<Bytes>& pieces) {
  uint32_t result = host.SelectApp();
  if (result == 0) {
    result = host.Verify(kPuk, kPukText);
  }
  if (result == 0) {
    result = APDU_ClearCard(host.reader());
  }
  for (const Bytes& piece : pieces) {
    if (result == 0) {
      result = APDU_SetDublBlob(host.reader(), piece.data(), static_cast<uint8_t>(piece.size()));
    }
  }
  return result == 0 ? APDU_SetDublBlob(host.reader(), nullptr, 0) : result;
}

class Duplication : public ::testing::TestWithParam<Protocol> {};

TEST_P(Duplication, DuplicateDecryptsWhatTheOriginalEncrypted) {
  TempDir dir;
  auto original = MakeToken(dir, "original", Options(6, Model::kOther, GetParam()));
  auto peer = MakeToken(dir, "peer");
  auto copy = MakeToken(dir, "copy", Options(6, Model::kOther, GetParam()));
  Host host(original.get());
  ASSERT_EQ(host.Login(), 0u);
  // Enough groups for a blob of several pieces.
  GroupList groups;
  for (int i = 0; i < 9; ++i) {
    const std::string name = "group number " + std::to_string(i);
    ASSERT_EQ(host.CreateGroup(name, "kvPHRASE-" + std::to_string(i)), 0u);
    groups.emplace_back(name, true);
  }
  host.Use(peer.get());
  ASSERT_EQ(host.Login(), 0u);
  ASSERT_EQ(host.CreateGroup("peers", "kvPHRASE-peer"), 0u);
  ASSERT_EQ(
      host.Join(original.get(), peer.get(), "peers", "kvPHRASE-peer", "kvPHRASE-peer", "mine"), 0u);
  groups.emplace_back("mine", false);

  host.Use(original.get());
  ASSERT_EQ(host.Login(), 0u);
  struct Sealed {
    int mode;
    const char* group;
    Bytes data;
  };
  std::vector<Sealed> sealed = {
      {1, "", {}}, {2, "", {}}, {3, "group number 4", {}}, {3, "mine", {}}};
  for (Sealed& s : sealed) {
    ASSERT_EQ(host.Encrypt(s.mode, "kvPHRASE-phrase", s.group, Text("secret text"), &s.data), 0u);
  }
  std::vector<Bytes> pieces;
  ASSERT_EQ(Export(host, &pieces), 0u);
  ASSERT_GE(pieces.size(), 2u);

  host.Use(copy.get());
  ASSERT_EQ(WipeAndImport(host, pieces), 0u);
  ASSERT_EQ(host.Login(), 0u);
  for (const Sealed& s : sealed) {
    SCOPED_TRACE(s.group);
    Bytes opened;
    ASSERT_EQ(host.Decrypt(s.mode, "kvPHRASE-phrase", s.group, s.data, &opened), 0u);
    EXPECT_EQ(opened, Text("secret text"));
  }
  GroupList listed;
  ASSERT_EQ(host.ListGroups(&listed), 0u);
  EXPECT_EQ(listed, groups);
  // The duplicate administers the original's groups: it can invite.
  ASSERT_EQ(host.Join(peer.get(), copy.get(), "group number 4", "kvPHRASE-4", "kvPHRASE-4", "g4"),
            0u);
}

INSTANTIATE_TEST_SUITE_P(Protocols, Duplication, ::testing::Values(Protocol::kT0, Protocol::kT1),
                         [](const auto& info) {
                           return std::string(info.param == Protocol::kT0 ? "T0" : "T1");
                         });

TEST(DuplicationImport, NeedsAWipedTokenAndIntactData) {
  TempDir dir;
  auto original = MakeToken(dir, "original");
  auto target = MakeToken(dir, "target");
  Host host(original.get());
  std::vector<Bytes> pieces;
  ASSERT_EQ(host.SelectApp(), 0u);
  uint8_t buffer[256];
  uint64_t length = sizeof buffer;
  EXPECT_EQ(APDU_GetDublBlob(host.reader(), buffer, &length), 5u);
  EXPECT_EQ(host.sw(), 0x6982);
  ASSERT_EQ(Export(host, &pieces), 0u);
  ASSERT_EQ(pieces.size(), 1u);

  host.Use(target.get());
  ASSERT_EQ(host.SelectApp(), 0u);
  ASSERT_EQ(host.Verify(kPuk, kPukText), 0u);
  EXPECT_EQ(
      APDU_SetDublBlob(host.reader(), pieces[0].data(), static_cast<uint8_t>(pieces[0].size())),
      5u);
  EXPECT_EQ(host.sw(), 0x6985);

  // Any changed byte makes the closing command refuse the data, and the
  // token stays wiped.
  for (std::size_t at : {std::size_t{0}, std::size_t{20}, pieces[0].size() - 1}) {
    Bytes damaged = pieces[0];
    damaged[at] ^= 0x01;
    EXPECT_EQ(WipeAndImport(host, {damaged}), 5u);
    EXPECT_EQ(host.sw(), 0x6A80);
    ASSERT_EQ(host.Login(), 0u);
    Bytes sealed;
    EXPECT_EQ(host.Encrypt(1, "", "", Text("x"), &sealed), 5u);
    EXPECT_EQ(host.sw(), 0x6A83);
  }
  // Nothing imported: the closing command alone changes nothing.
  ASSERT_EQ(WipeAndImport(host, {}), 0u);
  ASSERT_EQ(WipeAndImport(host, pieces), 0u);
  ASSERT_EQ(host.Login(), 0u);
  Bytes sealed;
  EXPECT_EQ(host.Encrypt(1, "", "", Text("x"), &sealed), 0u);
}

}  // namespace
}  // namespace vt
