#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn::testkit {

// The words of a text that read like notes to the developers (an internal
// id, "daemon", a protocol's version, an algorithm's name, a placeholder),
// from the one list the page tests read too
// (tests/desktop/ui/fixtures/developer-words.json); empty when it reads as
// a user's words.
std::vector<std::string> developer_words(std::string_view text);

}  // namespace vorn::testkit
