/*
 * Checks without a server how a token is taken out of an Authorization value and compared with the
 * expected one. The table pins down which spellings pass, and the last test which header counts
 * when several are sent.
 */
#include <gtest/gtest.h>

#include "core/token_compare.hpp"
#include "daemon/api/bearer_token.hpp"

namespace vorn::daemon::api {
namespace {

// All characters are alike, so a token cut at either end differs in length alone.
const std::string kToken(64, 'a');

TEST(BearerToken, PresentedTokenTable) {
  struct Row {
    std::optional<std::string> header;
    bool passes;
  };
  const std::string shorter = kToken.substr(1);
  const std::string last_differs = kToken.substr(0, 63) + "b";
  // The scheme matches in any case, spaces and tabs may separate it from the token, and trailing
  // ones are dropped. A leading space, a newline, a no-break space (C2 A0) or any extra byte after
  // the token makes it fail.
  const Row rows[] = {
      {"Bearer " + kToken, true},
      {"bearer " + kToken, true},
      {"BEARER " + kToken, true},
      {"bEaReR " + kToken, true},
      {"Bearer\t" + kToken, true},
      {"Bearer    " + kToken, true},
      {"Bearer " + kToken + " \t ", true},
      {"Bearer \t " + kToken + "\t", true},
      {std::nullopt, false},
      {"", false},
      {"Bearer", false},
      {"Bearer ", false},
      {"Token " + kToken, false},
      {"Bearerx " + kToken, false},
      {kToken, false},
      {" Bearer " + kToken, false},
      {"Bearer " + kToken + " extra", false},
      {"Bearer " + kToken + "a", false},
      {"Bearer " + shorter, false},
      {"Bearer " + last_differs, false},
      {"Bearer " + kToken + "\xC3\xA9", false},
      {"Bearer\xC2\xA0" + kToken, false},
      {"Bearer " + kToken + "\x7f", false},
      {"Bearer\n" + kToken, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.header.value_or("<absent>"));
    std::optional<std::string_view> header;
    // The view points into the row, which outlives it; an absent header stays distinct from an
    // empty one.
    if (row.header) header = *row.header;
    EXPECT_EQ(core::tokens_equal(presented_token(header), kToken), row.passes);
  }
}

TEST(BearerToken, EmptyTokensNeverMatch) {
  // Two empty strings are refused although equal, so an empty expected token is matched by no
  // request.
  EXPECT_FALSE(core::tokens_equal("", ""));
  EXPECT_TRUE(core::tokens_equal("x", "x"));
}

TEST(BearerToken, FirstAuthorizationHeaderCounts) {
  RequestHead head;
  // insert keeps both fields, where set would replace the first.
  head.insert(http::field::authorization, "Basic Zm9v");
  head.insert(http::field::authorization, "Bearer " + kToken);
  EXPECT_FALSE(carries_ipc_token(head, kToken));
  RequestHead right;
  right.insert(http::field::authorization, "Bearer " + kToken);
  right.insert(http::field::authorization, "Basic Zm9v");
  EXPECT_TRUE(carries_ipc_token(right, kToken));
}

}  // namespace
}  // namespace vorn::daemon::api
