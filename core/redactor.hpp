#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The one redactor of what the user may see or send: the config diffs, the
// support bundle and the log lines.
namespace vorn::core {

// What a secret reads as once redacted; a prefix that names its kind stays
// before it ("sk-…REDACTED…", "Bearer …REDACTED…").
inline constexpr std::string_view kRedactedMark = "\u2026REDACTED\u2026";

// What a redacted key of the vendor reads as: its prefix, then the mark.
std::string key_redaction_text();

// The text with every secret in it replaced by the mark, each other byte
// kept as it is. Found are:
// - each of `own_secrets` (the user's key) by value, whatever its shape,
//   from 8 bytes on;
// - the vendor's keys (its prefix, then 20 bytes or more of letters, digits,
//   '-' and '_'), `sk-` keys, the token after `Bearer `, GitHub tokens
//   (`ghp_`, `gho_`, `ghu_`, `ghs_`, `ghr_`, `github_pat_`), Google API keys
//   (`AIza`), runs of 32 or more hex digits and of 40 or more base64
//   characters that mix digits and both letter cases;
// each also where it is written, in part or whole, with JSON escapes
// (`\u0045`, `\/`) or URL escapes (`%45`). Errs toward redacting.
std::string redact(std::string_view text, std::span<const std::string> own_secrets = {});

// The user's own secrets this process was given (its key, and a key that
// replaced it), which every log line is redacted with. Any thread.
void remember_own_secret(std::string secret);
std::shared_ptr<const std::vector<std::string>> own_secrets();

}  // namespace vorn::core
