#pragma once

namespace vorn::daemon {

// The token counts an answer names, by kind. Input read from a prompt cache
// is counted apart (Anthropic's cache_creation_input_tokens and
// cache_read_input_tokens) and belongs to the input all the same.
template <class Count>
struct TokenCounts {
  Count input{};  // prompt_tokens or input_tokens
  Count cache_creation{};
  Count cache_read{};
  Count output{};  // completion_tokens or output_tokens
};

// Applies `f` to each kind of count of `a` and `b`, in pairs.
template <class A, class B, class F>
void for_each_kind(TokenCounts<A>& a, const TokenCounts<B>& b, F f) {
  f(a.input, b.input);
  f(a.cache_creation, b.cache_creation);
  f(a.cache_read, b.cache_read);
  f(a.output, b.output);
}

}  // namespace vorn::daemon
