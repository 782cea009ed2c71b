#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vorn::connectors::formats {

// Zed's settings text with language_models.openai.api_url set to `base_url`,
// edited in place: only that string literal changes, or the missing member,
// `openai` object or `language_models` block is inserted right after the
// opening brace of its parent, and every other byte stays. A text that is
// blank or holds only comments becomes a fresh document.
//
// Refused with ConfigParse{path, ...}, so the caller writes nothing, when the
// text is not JSONC ("zed settings.json is not valid JSONC: " and the reader's
// message), when the root, language_models or openai is not an object or
// api_url is not a string, and when the value cannot be set in place without
// writing a second member of the same name (duplicate or escaped names): the
// result is read back and must hold the old document with only that value set.
core::Result<std::string> zed_settings_with_api_url(std::string_view text, std::string_view base_url,
                                                    const std::filesystem::path& path);

}  // namespace vorn::connectors::formats
