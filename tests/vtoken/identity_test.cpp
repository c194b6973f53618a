// What a token says about itself and which files it has, for every
// provisioning choice of version, model and protocol, through the token
// layer's commands; and the answer to reset of either protocol.

#include <set>

#include "vtoken_fixture.h"

namespace vt {
namespace {

struct IdentityCase {
  uint16_t version;
  Model model;
  Protocol protocol;
};

std::string Name(const ::testing::TestParamInfo<IdentityCase>& info) {
  const IdentityCase& c = info.param;
  return "V" + std::to_string(c.version) + (c.model == Model::kST23L80 ? "_ST23L80" : "_Other") +
         (c.protocol == Protocol::kT0 ? "_T0" : "_T1");
}

class Identity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(Identity, AnswersSerialModelVersionAndFiles) {
  const IdentityCase& c = GetParam();
  TempDir dir;
  ProvisionOptions options = Options(c.version, c.model, c.protocol);
  options.serial = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD};
  auto token = MakeToken(dir, "t", options);
  Host host(token.get());

  uint8_t serial[7] = {};
  ASSERT_EQ(APDU_GetSN(host.reader(), serial, sizeof serial), 0u);
  EXPECT_EQ(Bytes(serial, serial + 7), options.serial);

  int32_t model = -1;
  ASSERT_EQ(APDU_GetCardModel(host.reader(), &model), 0u);
  EXPECT_EQ(model, c.model == Model::kST23L80 ? 1 : 0);

  int32_t version = -1;
  ASSERT_EQ(host.SelectApp(), 0u);
  ASSERT_EQ(APDU_GetCardVer(host.reader(), &version), 0u);
  EXPECT_EQ(version, c.version);

  // The PUK flag exists from version 2 and reads 0 while the PUK is the original one.
  const uint8_t puk_flag[] = {0xF1, 0x41};
  const uint32_t flag_selected = APDU_Select(host.reader(), puk_flag, 2);
  EXPECT_EQ(flag_selected == 0, c.version >= 2);
  if (flag_selected == 0) {
    uint8_t flag = 0xFF;
    int32_t length = 1;
    ASSERT_EQ(APDU_ReadBinary(host.reader(), &flag, &length, 0), 0u);
    EXPECT_EQ(flag, 0);
  }

  // The notepad area from version 4, sized by the model.
  const uint8_t notepad[] = {0xF2, 0x10};
  uint8_t fcp[64];
  int32_t fcp_length = sizeof fcp;
  const uint32_t fcp_result = APDU_Select_FCP(host.reader(), notepad, 2, fcp, &fcp_length);
  EXPECT_EQ(fcp_result == 0, c.version >= 4);
  if (fcp_result == 0) {
    ASSERT_GE(fcp_length, 6);
    EXPECT_EQ(fcp[4] << 8 | fcp[5], c.model == Model::kST23L80 ? 12448 : 65280);
  }

  // The trac buffer, in the master file, from version 3 on.
  const uint8_t master[] = {0x3F, 0x00};
  const uint8_t trac[] = {0xF1, 0x90};
  ASSERT_EQ(APDU_Select(host.reader(), master, 2), 0u);
  EXPECT_EQ(APDU_Select(host.reader(), trac, 2) == 0, c.version >= 3);
}

std::vector<IdentityCase> AllChoices() {
  std::vector<IdentityCase> cases;
  for (uint16_t version : {0, 2, 3, 4, 5, 6}) {
    for (Model model : {Model::kST23L80, Model::kOther}) {
      for (Protocol protocol : {Protocol::kT0, Protocol::kT1}) {
        cases.push_back({version, model, protocol});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Provisioning, Identity, ::testing::ValuesIn(AllChoices()), Name);

// The protocols an ATR offers, read the way pcsc-lite reads it: without TD1
// only T=0; otherwise every protocol named in a TDi.
struct DecodedAtr {
  std::set<int> protocols;
  bool check_byte_ok = true;
  std::size_t historical = 0;
};

DecodedAtr Decode(const Bytes& atr) {
  DecodedAtr out;
  EXPECT_GE(atr.size(), 2u);
  EXPECT_EQ(atr[0], 0x3B);
  out.historical = atr[1] & 0x0F;
  std::size_t at = 1;
  uint8_t y = atr[1] >> 4;
  bool any_td = false;
  while (at < atr.size()) {
    const bool td = (y & 0x8) != 0;
    at += static_cast<std::size_t>(((y & 1) != 0) + ((y & 2) != 0) + ((y & 4) != 0)) + td;
    if (!td) {
      break;
    }
    any_td = true;
    out.protocols.insert(atr[at] & 0x0F);
    y = atr[at] >> 4;
  }
  if (!any_td) {
    out.protocols.insert(0);
  }
  const bool has_check = out.protocols != std::set<int>{0};
  EXPECT_EQ(atr.size(), at + 1 + out.historical + (has_check ? 1 : 0));
  if (has_check) {
    uint8_t x = 0;
    for (std::size_t i = 1; i < atr.size(); ++i) {
      x ^= atr[i];
    }
    out.check_byte_ok = x == 0;
  }
  return out;
}

TEST(Atr, OffersExactlyTheProvisionedProtocol) {
  TempDir dir;
  for (Protocol protocol : {Protocol::kT0, Protocol::kT1}) {
    auto token = MakeToken(dir, protocol == Protocol::kT0 ? "t0" : "t1",
                           Options(6, Model::kOther, protocol));
    const DecodedAtr atr = Decode(token->Atr());
    EXPECT_EQ(atr.protocols, std::set<int>{protocol == Protocol::kT0 ? 0 : 1});
    EXPECT_TRUE(atr.check_byte_ok);
  }
}

}  // namespace
}  // namespace vt
