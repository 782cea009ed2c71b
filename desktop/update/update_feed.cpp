/*
 * Turns the status and body of a feed request into an offer, nothing, or an error text. The body
 * goes from JSON parsing through field reads to checks of the version, address and signature
 * encoding, and the first failure found is the one returned. Only a version above the running one
 * becomes an offer. The signature is decoded here but not verified.
 */
#include "desktop/update/update_feed.hpp"

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/base64.hpp"
#include "core/http_reason.hpp"
#include "core/json_reader.hpp"

namespace vorn::desktop::update {
namespace {

std::unexpected<std::string> bad_answer(std::string_view why) {
  return std::unexpected(fmt::format("invalid update feed answer: {}", why));
}

bool is_https_address(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  return url.size() > scheme.size() && core::ascii_iequals(url.substr(0, scheme.size()), scheme);
}

}  // namespace

std::expected<std::optional<UpdateOffer>, std::string> read_feed_answer(long status, std::string_view body,
                                                                        std::string_view current) {
  // Settled before the body is parsed, since a 204 carries none.
  if (status == 204) return std::nullopt;
  if (status != 200) {
    return std::unexpected(fmt::format("update feed answered {} {}", status, core::http_reason_phrase(status)));
  }
  auto json = core::parse_json(body);
  if (!json) return bad_answer(json.error().message());
  if (!json->is_object()) return bad_answer("not a JSON object");

  auto version = core::field::string(*json, "version");
  auto notes = core::field::optional_string(*json, "notes");
  auto pub_date = core::field::optional_string(*json, "pub_date");
  auto url = core::field::string(*json, "url");
  auto signature = core::field::string(*json, "signature");
  if (!version) return bad_answer(version.error().message());
  if (!notes) return bad_answer(notes.error().message());
  if (!pub_date) return bad_answer(pub_date.error().message());
  if (!url) return bad_answer(url.error().message());
  if (!signature) return bad_answer(signature.error().message());

  auto offered = parse_semantic_version(*version);
  if (!offered) return bad_answer("`version` is not a semantic version");
  auto running = parse_semantic_version(current);
  // Worded apart from bad_answer, since here the feed's answer is not at fault.
  if (!running) return std::unexpected(fmt::format("running version {} is not a semantic version", current));
  if (!is_https_address(*url)) return bad_answer("`url` is not an https address");
  auto signature_file = core::base64_decode(*signature);
  if (!signature_file) return bad_answer("`signature` is not base64");
  // Comes last, so a malformed address or signature is an error even when the version is not
  // newer.
  if (*offered <= *running) return std::nullopt;

  return UpdateOffer{
      .version = std::move(*version),
      .notes = std::move(*notes),
      .pub_date = std::move(*pub_date),
      .current = std::string(current),
      .url = std::move(*url),
      .signature = std::move(*signature_file),
  };
}

}  // namespace vorn::desktop::update
