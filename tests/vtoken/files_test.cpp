// Files through the token layer: reading and writing by offset with the end
// of the area, creating the notepad area and the trac buffer on old tokens,
// the PUK flag, the notepad access policy and clearing the notepad.

#include "vtoken_fixture.h"

namespace vt {
namespace {

const uint8_t kMaster[] = {0x3F, 0x00};
const uint8_t kVersionFile[] = {0xF1, 0x40};
const uint8_t kPukFlag[] = {0xF1, 0x41};
const uint8_t kTrac[] = {0xF1, 0x90};
const uint8_t kNotepad[] = {0xF2, 0x10};

uint32_t Read(Host& host, uint16_t offset, int32_t wanted, Bytes* out) {
  out->assign(static_cast<std::size_t>(wanted), 0);
  int32_t length = wanted;
  const uint32_t result = APDU_ReadBinary(host.reader(), out->data(), &length, offset);
  out->resize(result == 0 ? static_cast<std::size_t>(length) : 0);
  return result;
}

Bytes Pattern(std::size_t n, uint8_t seed) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<uint8_t>(seed + i * 7);
  }
  return out;
}

TEST(Files, NotepadReadsAndWritesUpToItsEnd) {
  TempDir dir;
  auto token = MakeToken(dir, "t", Options(6, Model::kST23L80));
  Host host(token.get());
  ASSERT_EQ(host.Login(), 0u);
  ASSERT_EQ(APDU_Select(host.reader(), kNotepad, 2), 0u);
  constexpr uint16_t kSize = 12448;

  const Bytes long_part = Pattern(248, 1);
  const Bytes short_part = Pattern(127, 2);
  ASSERT_EQ(APDU_UpdateBinary(host.reader(), long_part.data(), 248, 300), 0u);
  ASSERT_EQ(APDU_UpdateBinary(host.reader(), short_part.data(), 127, 548), 0u);
  Bytes read;
  ASSERT_EQ(Read(host, 300, 248, &read), 0u);
  EXPECT_EQ(read, long_part);
  // One answer carries at most 253 data bytes (256 with the 53 81 L wrapper).
  ASSERT_EQ(Read(host, 300, 256, &read), 0u);
  ASSERT_EQ(read.size(), 253u);
  EXPECT_EQ(Bytes(read.begin() + 248, read.end()),
            Bytes(short_part.begin(), short_part.begin() + 5));

  // The end: a write that does not fit and a read at the end are refused with
  // 6B00 and change nothing; a read just before the end returns the rest.
  EXPECT_EQ(APDU_UpdateBinary(host.reader(), long_part.data(), 20, kSize - 10), 5u);
  EXPECT_EQ(host.sw(), 0x6B00);
  EXPECT_EQ(Read(host, kSize, 10, &read), 5u);
  EXPECT_EQ(host.sw(), 0x6B00);
  ASSERT_EQ(Read(host, kSize - 5, 10, &read), 0u);
  EXPECT_EQ(read, Bytes(5, 0));
}

struct CreateCase {
  uint16_t version;
  Model model;
};

class CreateNotepad : public ::testing::TestWithParam<CreateCase> {};

// The host's notepad creation on tokens without the area: the model, the
// administrative code in the master file, CREATE FILE in the application,
// then version 4 into the version file.
TEST_P(CreateNotepad, NeedsTheAdministrativeCodeAndMakesVersionFour) {
  const CreateCase& c = GetParam();
  TempDir dir;
  auto token = MakeToken(dir, "t", Options(c.version, c.model));
  Host host(token.get());
  int32_t model = -1;
  ASSERT_EQ(APDU_GetCardModel(host.reader(), &model), 0u);
  ASSERT_EQ(host.SelectApp(), 0u);
  EXPECT_EQ(APDU_CreateBFNote(host.reader(), model), 5u);
  EXPECT_EQ(host.sw(), 0x6982);

  ASSERT_EQ(APDU_Select(host.reader(), kMaster, 2), 0u);
  ASSERT_EQ(host.Verify(kAdmin, kAdminCode), 0u);
  ASSERT_EQ(host.SelectApp(), 0u);
  ASSERT_EQ(APDU_CreateBFNote(host.reader(), model), 0u);
  ASSERT_EQ(APDU_Select(host.reader(), kVersionFile, 2), 0u);
  const uint8_t four[] = {0x00, 0x04};
  ASSERT_EQ(APDU_UpdateBinary(host.reader(), four, 2, 0), 0u);
  EXPECT_EQ(APDU_CreateBFNote(host.reader(), model), 5u);
  EXPECT_EQ(host.sw(), 0x6A89);

  int32_t version = -1;
  ASSERT_EQ(APDU_GetCardVer(host.reader(), &version), 0u);
  EXPECT_EQ(version, 4);
  uint8_t fcp[32];
  int32_t fcp_length = sizeof fcp;
  ASSERT_EQ(APDU_Select_FCP(host.reader(), kNotepad, 2, fcp, &fcp_length), 0u);
  EXPECT_EQ(fcp[4] << 8 | fcp[5], c.model == Model::kST23L80 ? 12448 : 65280);

  // The large area does not fit an ST23L80.
  if (c.model == Model::kST23L80) {
    TempDir other_dir;
    auto small = MakeToken(other_dir, "s", Options(c.version, c.model));
    Host other(small.get());
    ASSERT_EQ(other.Verify(kAdmin, kAdminCode), 0u);
    ASSERT_EQ(other.SelectApp(), 0u);
    EXPECT_EQ(APDU_CreateBFNote(other.reader(), 0), 5u);
    EXPECT_EQ(other.sw(), 0x6A84);
  }
}

INSTANTIATE_TEST_SUITE_P(OldTokens, CreateNotepad,
                         ::testing::Values(CreateCase{0, Model::kST23L80},
                                           CreateCase{2, Model::kOther},
                                           CreateCase{3, Model::kST23L80}),
                         [](const auto& info) {
                           return "V" + std::to_string(info.param.version) +
                                  (info.param.model == Model::kST23L80 ? "_ST23L80" : "_Other");
                         });

// The host's trac buffer repair: the buffer in the master file is created
// when missing (versions 0 and 2) and written without any secret.
TEST(Files, TracBufferIsCreatedWhenMissingAndWrittenFreely) {
  TempDir dir;
  for (uint16_t version : {0, 2, 3}) {
    auto token = MakeToken(dir, "t" + std::to_string(version), Options(version));
    Host host(token.get());
    ASSERT_EQ(APDU_Select(host.reader(), kMaster, 2), 0u);
    const uint32_t selected = APDU_Select(host.reader(), kTrac, 2);
    EXPECT_EQ(selected == 0, version == 3);
    if (selected != 0) {
      EXPECT_EQ(host.sw(), 0x6A82);
      ASSERT_EQ(host.Verify(kAdmin, kAdminCode), 0u);
      ASSERT_EQ(APDU_CreateBFTrac(host.reader()), 0u);
    }
    const Bytes ones(240, 0x01);
    ASSERT_EQ(APDU_UpdateBinary(host.reader(), ones.data(), 240, 0), 0u);
    Bytes read;
    ASSERT_EQ(Read(host, 0, 256, &read), 0u);
    EXPECT_EQ(Bytes(read.begin(), read.begin() + 240), ones);
    // The trac buffer is not part of the application, nor the notepad of
    // the master file.
    ASSERT_EQ(host.SelectApp(), 0u);
    EXPECT_EQ(APDU_Select(host.reader(), kTrac, 2), 5u);
  }
}

TEST(Files, PukFlagIsWrittenByTheHostAfterThePukChange) {
  TempDir dir;
  auto token = MakeToken(dir, "t");
  Host host(token.get());
  ASSERT_EQ(host.SelectApp(), 0u);
  ASSERT_EQ(host.Verify(kPuk, kPukText), 0u);
  const Bytes fresh = Text(kelvo::test::secrets::kNewPuk);
  ASSERT_EQ(APDU_ChangeKey(host.reader(), kPuk, fresh.data(), static_cast<uint8_t>(fresh.size())),
            0u);
  ASSERT_EQ(APDU_Select(host.reader(), kPukFlag, 2), 0u);
  Bytes flag;
  ASSERT_EQ(Read(host, 0, 1, &flag), 0u);
  EXPECT_EQ(flag, Bytes{0x00});
  const uint8_t one = 1;
  ASSERT_EQ(APDU_UpdateBinary(host.reader(), &one, 1, 0), 0u);
  ASSERT_EQ(Read(host, 0, 1, &flag), 0u);
  EXPECT_EQ(flag, Bytes{0x01});
}

TEST(Files, PolicyTwoAlsoNeedsTheNotepadPassword) {
  TempDir dir;
  auto token = MakeToken(dir, "t");
  Host host(token.get());
  ASSERT_EQ(host.Login(), 0u);
  auto policy = [&]() {
    uint8_t value = 0;
    int32_t length = 1;
    EXPECT_EQ(APDU_NotePolicy(host.reader(), 1, &value, &length), 0u);
    return value;
  };
  EXPECT_EQ(policy(), 0x05);
  ASSERT_EQ(host.Verify(kPuk, kPukText), 0u);
  ASSERT_EQ(APDU_NotePolicy(host.reader(), 2, nullptr, nullptr), 0u);
  EXPECT_EQ(policy(), 0x11);

  token->Reset();
  ASSERT_EQ(host.Login(), 0u);
  ASSERT_EQ(APDU_Select(host.reader(), kNotepad, 2), 0u);
  Bytes read;
  EXPECT_EQ(Read(host, 0, 30, &read), 5u);
  EXPECT_EQ(host.sw(), 0x6982);
  ASSERT_EQ(host.Verify(kNotePas, kNoteText), 0u);
  EXPECT_EQ(Read(host, 0, 30, &read), 0u);

  // Tokens before version 6 have no policy command.
  auto old = MakeToken(dir, "v5", Options(5));
  host.Use(old.get());
  ASSERT_EQ(host.Login(), 0u);
  uint8_t value = 0;
  int32_t length = 1;
  EXPECT_EQ(APDU_NotePolicy(host.reader(), 1, &value, &length), 5u);
  EXPECT_EQ(host.sw(), 0x6D00);
}

TEST(Files, ClearNoteEmptiesTheAreaFromVersionFive) {
  TempDir dir;
  for (uint16_t version : {4, 5}) {
    auto token = MakeToken(dir, "t" + std::to_string(version), Options(version));
    Host host(token.get());
    ASSERT_EQ(host.Login(), 0u);
    ASSERT_EQ(APDU_Select(host.reader(), kNotepad, 2), 0u);
    const Bytes data = Pattern(200, 9);
    ASSERT_EQ(APDU_UpdateBinary(host.reader(), data.data(), 200, 1000), 0u);
    const uint32_t cleared = APDU_ClearNote(host.reader());
    const uint16_t sw = host.sw();
    Bytes read;
    ASSERT_EQ(Read(host, 1000, 200, &read), 0u);
    if (version == 4) {
      EXPECT_EQ(cleared, 5u);
      EXPECT_EQ(sw, 0x6A86);
      EXPECT_EQ(read, data);
    } else {
      EXPECT_EQ(cleared, 0u);
      EXPECT_EQ(read, Bytes(200, 0));
    }
  }
}

}  // namespace
}  // namespace vt
