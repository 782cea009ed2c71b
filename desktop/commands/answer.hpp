#pragma once

#include <expected>
#include <string>

#include "ipc/ipc_error.hpp"
#include "ipc/record_writer.hpp"

namespace vorn::desktop::commands {

// A result already written as JSON, so records keep their member order and
// the wire forms of their numbers and times.
struct JsonText {
  std::string text;
};

// What a command body answers: its result, or the error the page's call
// fails with.
using Answer = std::expected<JsonText, ipc::IpcError>;

// A record, list, text or boolean through the wire writer.
template <class T>
Answer answer(const T& value) {
  return JsonText{ipc::to_json(value)};
}

inline Answer answer_null() { return JsonText{"null"}; }

inline Answer fail_internal(std::string message) {
  return std::unexpected(ipc::IpcError::internal(std::move(message)));
}

}  // namespace vorn::desktop::commands
