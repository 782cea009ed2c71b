#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::core {

// The most of an input an error text quotes.
inline constexpr std::size_t kExcerptLimit = 80;

// The input as an error text quotes it: whole when short, else its first
// `limit` bytes (never cutting a UTF-8 character) and "…". A refusal names
// what it refuses without sending a megabyte of it back.
std::string excerpt(std::string_view input, std::size_t limit = kExcerptLimit);

}  // namespace vorn::core
