// CheckDublData against a real export of a virtual token: the whole text and
// every cut at the end of a record pass, every other cut and every damaged
// record header fails, and the check neither sends nor records anything.

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "card_wire/token_layer.h"
#include "context.h"
#include "groups_harness.h"

namespace {

using groups_harness::Session;
using groups_harness::Tokens;
using groups_harness::TwoPassText;

constexpr uint32_t kMalformed = 102;

TEST(DublCheck, PassesExactlyTextsOfWholeRecords) {
  Tokens tokens;
  auto token = tokens.Make("a");
  Session session(token.get());
  ASSERT_EQ(session.Login(), 0u);
  // Groups with long names make a blob of several pieces.
  for (char c : std::string("ABCDE")) {
    ASSERT_EQ(CreateGroup((std::string(62, c) + "!").c_str(), kelvo::test::secrets::kPhrase), 0u);
  }
  std::string text;
  ASSERT_EQ(TwoPassText(
                [](char* out, int32_t* size) {
                  return GetDublData(groups_harness::kPuk.c_str(), out, size);
                },
                &text),
            0u);
  // Where each record starts, in characters.
  std::set<std::size_t> starts;
  for (std::size_t at = 0; at + 4 <= text.size();) {
    starts.insert(at);
    at += 4 + 2 * std::stoul(text.substr(at + 2, 2), nullptr, 16);
  }
  ASSERT_GE(starts.size(), 3u);

  session.ResetCommands();
  SetError(117, nullptr);
  EXPECT_EQ(CheckDublData(text.c_str()), 0u);
  for (std::size_t n = 0; n < text.size(); ++n) {
    const bool whole = n % 2 == 0 && (n == 0 || starts.count(n) != 0);
    EXPECT_EQ(CheckDublData(text.substr(0, n).c_str()), whole ? 0u : kMalformed)
        << "cut after " << n << " characters";
  }
  for (const std::size_t start : starts) {
    SCOPED_TRACE("record at " + std::to_string(start));
    for (const char* mark : {"00", "02", "FF"}) {
      std::string damaged = text;
      damaged.replace(start, 2, mark);
      EXPECT_EQ(CheckDublData(damaged.c_str()), kMalformed) << "mark " << mark;
    }
    std::string empty_piece = text;
    empty_piece.replace(start + 2, 2, "00");
    EXPECT_EQ(CheckDublData(empty_piece.c_str()), kMalformed) << "length 0";
  }
  EXPECT_EQ(CheckDublData((text + "01").c_str()), kMalformed) << "a lone trailing byte";
  EXPECT_EQ(CheckDublData((text + "0100").c_str()), kMalformed) << "a trailing record of length 0";
  EXPECT_EQ(CheckDublData((text + "0102AA").c_str()), kMalformed) << "a trailing record cut";
  EXPECT_EQ(CheckDublData((text + "0101AA").c_str()), 0u) << "one more whole record";
  EXPECT_EQ(CheckDublData((text.substr(0, 10) + "G" + text.substr(11)).c_str()), kMalformed);
  EXPECT_EQ(CheckDublData(nullptr), kMalformed);
  EXPECT_EQ(CheckDublData(" \t "), 0u) << "blanks alone are the empty blob";
  // Read as the import reads it: either case, blanks before a byte.
  std::string pasted;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    pasted += ' ';
    pasted += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    pasted += text[i + 1];
  }
  EXPECT_EQ(CheckDublData(pasted.c_str()), 0u);

  EXPECT_EQ(session.commands(), 0u) << "the check sends nothing";
  EXPECT_EQ(cur_context.error_code, 117u) << "and records nothing";
}

}  // namespace
