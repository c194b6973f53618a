// The token at the level of raw APDUs: the T=0 rules (61xx with GET
// RESPONSE for data in and out, 6Cxx for a wrong P3) against T=1, answers to
// malformed commands, and a randomized stream of garbage after which the
// token still works and its state file still loads.

#include <random>

#include "vtoken_fixture.h"

namespace vt {
namespace {

const char* const kSelectApp = "00 A4 04 0C 0A 4B 45 4C 56 4F 5F 50 53 43 48";
// VERIFY of the test tokens' PIN.
const std::string kVerifyPin =
    "00 20 00 05 " + ToHex(Bytes{static_cast<uint8_t>(kPinText.size())}) + ToHex(Text(kPinText));

struct Exchange {
  std::string command;
  std::string answer;  // expected response, status word included
};

struct ScriptCase {
  const char* name;
  Protocol protocol;
  // The exchanges run in order on one token, so each answer depends on what the earlier commands
  // selected, verified or left waiting.
  std::vector<Exchange> script;
};

class Script : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(Script, AnswersExactly) {
  const ScriptCase& c = GetParam();
  TempDir dir;
  // Version, model and serial number are fixed because they show up in the expected answers. The
  // version 6 is read back from file F1 40 as 00 06, and the serial number is the answer to 80 FE
  // 06.
  ProvisionOptions options = Options(6, Model::kST23L80, c.protocol);
  options.serial = Hex("01 23 45 67 89 AB CD");
  auto token = MakeToken(dir, "t", options);
  for (const Exchange& e : c.script) {
    // Both sides pass through the same hex conversion, so the spacing in the script does not
    // matter and a mismatch is printed as readable hex.
    EXPECT_EQ(ToHex(token->Process(Hex(e.command))), ToHex(Hex(e.answer))) << e.command;
  }
}

// These are twelve bytes, which is why the T=0 script expects 6C 0C when the command asks with a
// P3 of 00.
const char* const kModel = "80 07 53 54 32 33 4C 38 30 81 01 02";
// The whole template is 21 bytes, or 15 in hex: two bytes of tag and length, then the 19 that the
// 13 announces. That is the count in the 61 15 answer under T=0.
const char* const kNotepadFcp = "62 13 80 02 30 A0 82 01 01 83 02 F2 10 86 06 00 FF FF 05 05 05";

// Under T=0 the 21 waiting bytes are announced as 61 15. Reading 5 leaves 61 10, asking for 11 is
// corrected with 6C 10 and loses nothing, and reading 10 empties the buffer, after which GET
// RESPONSE gives 69 85. Any other command in between, such as 80 FE 06, also discards waiting
// data. In the malformed script the order matters: F2 10 gives 6A 82 only while the application is
// not selected, and the enciphering command gives 69 85 rather than an access error only after the
// PIN is verified.
INSTANTIATE_TEST_SUITE_P(
    Transport, Script,
    ::testing::Values(ScriptCase{"T0WrongLeIsAnswered6Cxx",
                                 Protocol::kT0,
                                 {{"80 FE 06 00 00", "6C 07"},
                                  {"80 FE 06 00 07", "01 23 45 67 89 AB CD 90 00"},
                                  {"80 FE 06 00 08", "6C 07"},
                                  {"80 FE 00 00 00", "6C 0C"},
                                  {"80 FE 00 00 0C", std::string(kModel) + " 90 00"},
                                  {kSelectApp, "90 00"},
                                  {"00 A4 00 0C 02 F1 40", "90 00"},
                                  {"00 B0 00 00 00", "6C 02"},
                                  {"00 B0 00 00 02", "00 06 90 00"}}},
                      ScriptCase{"T0DataInAndOutWaitsForGetResponse",
                                 Protocol::kT0,
                                 {{kSelectApp, "90 00"},
                                  {"00 A4 00 00 02 F2 10", "61 15"},
                                  {"00 C0 00 00 05", "62 13 80 02 30 61 10"},
                                  {"00 C0 00 00 11", "6C 10"},
                                  {"00 C0 00 00 10",
                                   "A0 82 01 01 83 02 F2 10 86 06 00 FF FF 05 05 05 90 00"},
                                  {"00 C0 00 00 05", "69 85"},
                                  {"00 A4 00 00 02 F2 10", "61 15"},
                                  {"80 FE 06 00 07", "01 23 45 67 89 AB CD 90 00"},
                                  {"00 C0 00 00 15", "69 85"}}},
                      ScriptCase{"T1AnswersAtOnce",
                                 Protocol::kT1,
                                 {{"80 FE 06 00 00", "01 23 45 67 89 AB CD 90 00"},
                                  {"80 FE 06 00 05", "6C 07"},
                                  {"80 FE 00 00 00", std::string(kModel) + " 90 00"},
                                  {kSelectApp, "90 00"},
                                  {"00 A4 00 00 02 F2 10", std::string(kNotepadFcp) + " 90 00"},
                                  {"00 A4 00 00 02 F2 10 00", std::string(kNotepadFcp) + " 90 00"},
                                  {"00 C0 00 00 15", "69 85"}}},
                      ScriptCase{"MalformedCommands",
                                 Protocol::kT1,
                                 {{"", "67 00"},
                                  {"00", "67 00"},
                                  {"00 A4 04", "67 00"},
                                  {"00 A4 04 0C 0A 4B 45", "67 00"},
                                  {"00 A4 04 0C 00 4B", "67 00"},
                                  {"A0 A4 04 0C", "6E 00"},
                                  {"00 FF 00 00", "6D 00"},
                                  {"10 A4 04 0C 0A 4B 45 4C 56 4F 5F 50 53 43 48", "68 84"},
                                  {"80 3A 01 00 01 00", "6D 00"},
                                  {"00 A4 07 0C 02 F2 10", "6A 86"},
                                  {"00 A4 00 0C 03 F2 10 00", "67 00"},
                                  {"00 A4 00 0C 02 F2 10", "6A 82"},
                                  {"00 20 00 42 04 31 32 33 34", "6A 88"},
                                  {kSelectApp, "90 00"},
                                  {"00 A4 00 0C 02 F1 90", "6A 82"},
                                  {"00 B0 00 00 00", "69 86"},
                                  {"90 3A 01 00 00", "6A 86"},
                                  {"80 36 03 01 00", "6A 86"},
                                  {"00 22 C1 B8 03 83 01 0C", "6A 88"},
                                  {"00 22 C1 B8 04 83 01 0B 00", "6A 80"},
                                  {kVerifyPin, "90 00"},
                                  {"00 2A 86 80 02 01 02", "69 85"},
                                  {"00 22 F3 00 00", "90 00"},
                                  {"00 22 C1 B8 06 83 01 0B 8C 01 03", "90 00"},
                                  {"80 36 02 01 04 00 00 00 00", "67 00"},
                                  {"80 36 01 02 00", "69 85"},
                                  {"00 2A 80 86 03 01 AA BB", "69 85"},
                                  {"80 3A 01 00 02 41 00", "67 00"},
                                  {"80 3C 03 00 01 00", "67 00"},
                                  {"00 E0 00 00 02 62 00", "69 82"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Well-formed commands of every kind, the seeds of the garbage below. Data
// marked by a length are random bytes of that length.
struct Seed {
  // The Lc in the header already counts the fixed bytes and the random ones together. In 80 3A 01
  // 00 80 61 the 80 means 128 bytes: the 61 shown and 127 random ones.
  const char* header;
  std::size_t data;  // random data bytes after the header
};

// The table stores the pointer from kVerifyPin.c_str() while it is being initialised, so
// kVerifyPin has to stay defined above it in this file.
const Seed kSeeds[] = {
    {"00 A4 04 0C 0A 4B 45 4C 56 4F 5F 50 53 43 48", 0},
    {"00 A4 00 0C 02 F2 10", 0},
    {"00 A4 00 00 02 F2 10", 0},
    {"00 A4 00 0C 02 F1 40", 0},
    {"00 A4 00 0C 02 F1 41", 0},
    {"00 A4 00 0C 02 3F 00", 0},
    {"00 A4 00 0C 02 F1 90", 0},
    {"00 B0 00 00 00", 0},
    {"00 B1 00 00 04 54 02", 2},
    {"00 D7 00 00 0C 54 02 00 40 53 06", 6},
    {"00 D6 00 10 08", 8},
    {kVerifyPin.c_str(), 0},
    {"00 20 00 07 04", 4},
    {"00 20 00 09 00", 0},
    {"00 20 00 73 08", 8},
    {"00 24 01 05 05", 5},
    {"00 24 01 11 04", 4},
    {"00 2C 03 05 00", 0},
    {"00 22 F3 00 00", 0},
    {"00 22 C1 B8 06 83 01 0B 8C 01 03", 0},
    {"00 22 C1 B8 06 83 01 0D 8C 01 03", 0},
    {"00 22 C1 B8 06 83 01 0F 8C 01 03", 0},
    {"80 36 01 01 03", 3},
    {"80 36 01 11 00", 0},
    {"80 36 01 03 00", 0},
    {"80 36 02 01 28", 40},
    {"80 36 02 12 24", 36},
    {"10 2A 86 80 10", 16},
    {"00 2A 86 80 05", 5},
    {"10 2A 80 86 09 02", 8},
    {"00 2A 80 86 04 02", 3},
    {"00 84 00 00 08", 0},
    {"00 C0 00 00 05", 0},
    {"80 FE 06 00 07", 0},
    {"80 FE 00 00 00", 0},
    {"90 3A 06 00 00", 0},
    {"80 3A 01 00 80 61", 127},
    {"80 3A 02 00 40 61", 63},
    {"80 3A 03 00 80 61", 127},
    {"80 3A 04 00 40 74 65 61 6D", 60},
    {"80 3A 05 00 80 74 65 61 6D", 124},
    {"80 3C 01 00 40 70", 63},
    {"80 3C 02 00 20 01", 31},
    {"80 3C 03 00 A4", 164},
    {"90 34 01 00 00", 0},
    {"90 34 02 00 10", 16},
    {"80 34 02 00 00", 0},
    {"80 32 01 00 00", 0},
    {"80 32 02 00 00", 0},
    {"80 38 02 00 00", 0},
    {"00 E0 00 00 15 62 13 80 02 01 00 82 01 01 83 02 F1 90 86 06 FF FF FF 00 00 00", 0},
};

// A seed with its random data, then up to three mutations: a byte changed,
// the command cut short, bytes added, or a new Lc.
Bytes Mutant(std::mt19937& rng) {
  auto byte = [&rng]() { return static_cast<uint8_t>(rng() & 0xFF); };
  // One command in eight is pure noise of 0 to 269 bytes. That covers the empty command and
  // lengths beyond a header with 255 data bytes.
  if (rng() % 8 == 0) {
    Bytes garbage(rng() % 270);
    for (uint8_t& b : garbage) {
      b = byte();
    }
    return garbage;
  }
  const Seed& seed = kSeeds[rng() % std::size(kSeeds)];
  Bytes command = Hex(seed.header);
  for (std::size_t n = 0; n < seed.data; ++n) {
    // Short names make groups collide; small offsets stay inside files.
    command.push_back(rng() % 2 == 0 ? static_cast<uint8_t>(rng() % 3) : byte());
  }
  // Half of the seeded commands stay as they are. With only damaged ones the token would seldom
  // get past its format checks to a state worth disturbing.
  if (rng() % 2 == 0) {
    return command;
  }
  for (unsigned m = 1 + rng() % 3; m > 0; --m) {
    // Of the six equally likely outcomes, three change a byte and one each cuts, extends or
    // rewrites the length.
    switch (rng() % 6) {
      case 0:
      case 1:
      case 2:
        // An earlier cut may have left nothing, and the remainder by a size of zero would be
        // undefined.
        if (!command.empty()) {
          command[rng() % command.size()] = byte();
        }
        break;
      case 3:
        // The extra one lets the new length be anything from zero to the full size, and it keeps
        // the divisor above zero for an empty command.
        command.resize(rng() % (command.size() + 1));
        break;
      case 4:
        for (unsigned n = rng() % 20; n > 0; --n) {
          command.push_back(byte());
        }
        break;
      default:
        // Index 4 is the Lc, which a command of four bytes or fewer does not have. The new value
        // usually disagrees with the data that follows.
        if (command.size() >= 5) {
          command[4] = byte();
        }
        break;
    }
  }
  return command;
}

// Mutated commands must each get a well-formed answer; afterwards the token
// still decrypts what it encrypted before (or reports its keys wiped, when
// the garbage happened to wipe it), and a second token loaded from its state
// file answers like it.
class Robustness : public ::testing::TestWithParam<Protocol> {};

TEST_P(Robustness, GarbageNeverBreaksTheToken) {
  TempDir dir;
  auto token = MakeToken(dir, "t", Options(6, Model::kOther, GetParam()));
  Host host(token.get());
  ASSERT_EQ(host.Login(), 0u);
  ASSERT_EQ(host.CreateGroup("team", "kvPHRASE-phrase"), 0u);
  Bytes sealed;
  // This is encrypted before any garbage is sent, with mode 1, which needs no group. It can
  // therefore still be decrypted when the garbage has changed the groups.
  ASSERT_EQ(host.Encrypt(1, "kvPHRASE-before", "", Text("kept safe"), &sealed), 0u);

  // The seed is fixed and the standard defines the output of mt19937, so a failing run can be
  // repeated exactly. The code takes remainders of the raw numbers, because the standard
  // distributions may differ between libraries.
  std::mt19937 rng(20240611);
  Bytes pin = Text(kPinText);
  bool wiped = false;
  auto run = [&](const Bytes& command) {
    // Commands go straight to the token and not through the host library, so its raw answer can be
    // checked.
    const Bytes answer = token->Process(command);
    EXPECT_GE(answer.size(), 2u) << ToHex(command);
    // The limit is 256 data bytes plus the two bytes of the status word.
    EXPECT_LE(answer.size(), 258u) << ToHex(command);
    const uint16_t sw = StatusOf(answer);
    const uint8_t sw1 = static_cast<uint8_t>(sw >> 8);
    EXPECT_TRUE(sw1 == 0x90 || sw1 == 0x61 || (sw1 >= 0x63 && sw1 <= 0x6F)) << ToHex(command);
    // Data may come only with success or with 61xx, which announces that more is waiting. An error
    // must be a bare status word.
    if (answer.size() > 2) {
      EXPECT_TRUE(sw == 0x9000 || sw1 == 0x61) << ToHex(command);
    }
    // What the garbage did that the end of the test must know: a new PIN,
    // a wipe.
    const bool done = sw == 0x9000 && command.size() >= 4;
    // A successful 00 24 for the PIN has replaced it, and every later login needs the new value.
    // The data start at index 5 and their length is the Lc at index 4. Reading that many bytes
    // relies on the token refusing a command that is shorter than its Lc announces.
    if (done && command.size() > 5 && command[0] == 0x00 && command[1] == 0x24 &&
        command[3] == kPin) {
      pin.assign(command.begin() + 5, command.begin() + 5 + command[4]);
    }
    // Only a P1 of 00 counts as a wipe. The seed has 02 there, but a single changed byte can turn
    // it into 00 while the PUK is verified.
    if (done && command[0] == 0x80 && command[1] == 0x38 && command[2] == 0x00) {
      wiped = true;
    }
    return sw;
  };
  // Episodes: a valid start that reaches deep into the application (PIN,
  // sometimes the PUK, security environment, session key, group), then ten
  // mutants.
  for (int episode = 0; episode < 200 && !HasFailure(); ++episode) {
    // The other four episodes in five start from whatever the last mutants left behind, such as an
    // unfinished chain or a waiting response.
    if (episode % 5 == 0) {
      token->Reset();
    }
    run(Hex(kSelectApp));
    // The command is built from the tracked PIN, since a mutant may have changed it. Success is
    // required: it also refills the counter, so wrong attempts do not add up from one episode to
    // the next.
    Bytes verify = Hex("00 20 00 05");
    verify.push_back(static_cast<uint8_t>(pin.size()));
    verify.insert(verify.end(), pin.begin(), pin.end());
    ASSERT_EQ(run(verify), 0x9000);
    // In a quarter of the episodes the PUK is verified too, which opens export, import and the
    // wipe to the mutants.
    if (rng() % 4 == 0) {
      Bytes verify_puk = Hex("00 20 00 07 08");
      verify_puk.insert(verify_puk.end(), kPukText.begin(), kPukText.end());
      run(verify_puk);
    }
    if (rng() % 4 != 0) {
      const int mode = 1 + static_cast<int>(rng() % 3);
      // Modes 1, 2 and 3 select the key references 0B, 0D and 0F, the same mapping that
      // Host::Prepare uses.
      run(Hex("00 22 C1 B8 06 83 01 0" + std::string(1, "BDF"[mode - 1]) + " 8C 01 03"));
      if (mode == 3) {
        Bytes select = Hex("80 3A 04 00 40");
        const Bytes name = Field("team");
        select.insert(select.end(), name.begin(), name.end());
        run(select);
      }
      // Modes 1 and 2 get the 10 bit half of the time, giving 01 or 11 and 02 or 12. Mode 3 is
      // always sent as 03.
      const uint8_t selector = static_cast<uint8_t>(mode + (mode < 3 && rng() % 2 ? 0x10 : 0));
      run(Bytes{0x80, 0x36, 0x01, selector, 0x02, 0x70, 0x70});
    }
    for (int i = 0; i < 10; ++i) {
      run(Mutant(rng));
    }
  }

  token->Reset();
  ASSERT_EQ(host.SelectApp(), 0u);
  // This uses the tracked PIN, so it also fails if a PIN change went unnoticed or the token lost
  // the last one.
  ASSERT_EQ(host.Verify(kPin, pin), 0u);
  Bytes opened;
  if (wiped) {
    EXPECT_EQ(host.Decrypt(1, "kvPHRASE-before", "", sealed, &opened), 5u);
    EXPECT_EQ(host.sw(), 0x6A83);
  } else {
    ASSERT_EQ(host.Decrypt(1, "kvPHRASE-before", "", sealed, &opened), 0u);
    EXPECT_EQ(opened, Text("kept safe"));
  }

  std::string error;
  // The file is loaded while the first token still exists, so that both can be asked the same
  // questions side by side.
  auto reloaded = Token::Load(dir.File("t"), &error);
  ASSERT_NE(reloaded, nullptr) << error;
  // The VERIFY commands with an empty Lc compare the state of each secret without spending a try.
  // The others compare file contents and settings. The selection must stay first, because the rest
  // depends on it.
  const std::vector<std::string> probe = {
      kSelectApp,       "00 20 00 05 00",      "00 20 00 07 00",       "00 20 00 09 00",
      "00 20 00 11 00", "00 20 00 73 00",      "00 A4 00 0C 02 F1 41", "00 B0 00 00 00",
      "80 32 01 00 00", "00 A4 00 00 02 F2 10"};
  for (Token* t : {token.get(), reloaded.get()}) {
    // Verification lives only until a reset, so without this the used token could answer
    // differently from the freshly loaded one.
    t->Reset();
  }
  for (const std::string& command : probe) {
    EXPECT_EQ(ToHex(token->Process(Hex(command))), ToHex(reloaded->Process(Hex(command))))
        << command;
  }
  host.Use(reloaded.get());
  ASSERT_EQ(host.SelectApp(), 0u);
  ASSERT_EQ(host.Verify(kPin, pin), 0u);
  // The reloaded token must agree about the keys as well: it decrypts the old message, or fails
  // with 5 if they were wiped.
  EXPECT_EQ(host.Decrypt(1, "kvPHRASE-before", "", sealed, &opened), wiped ? 5u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Protocols, Robustness, ::testing::Values(Protocol::kT0, Protocol::kT1),
                         [](const auto& info) {
                           return std::string(info.param == Protocol::kT0 ? "T0" : "T1");
                         });

}  // namespace
}  // namespace vt
