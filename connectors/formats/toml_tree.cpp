/*
 * Parses TOML into toml++ trees, finds or creates nodes by path, and compares trees by value.
 * Parse exceptions become shortened error strings with a position. Reading back an edit joins two
 * of these steps: it parses the edited text and accepts it only if the tree equals the expected
 * one.
 */
#include "connectors/formats/toml_tree.hpp"

#include <cmath>

#include <fmt/format.h>

namespace vorn::connectors::formats {

namespace {

// toml++ reports "Error while parsing <scope>: <reason>", where the reason
// may quote the offending text ("saw 'x'", a table's name). Only the scope
// and the parser's own words are kept.
std::string parse_error_kind(std::string_view description) {
  constexpr std::string_view lead = "Error while parsing ";
  std::string_view scope;
  std::string_view reason = description;
  if (description.starts_with(lead)) {
    const std::string_view rest = description.substr(lead.size());
    const std::size_t colon = rest.find(": ");
    if (colon != std::string_view::npos) {
      scope = rest.substr(0, colon);
      reason = rest.substr(colon + 2);
    }
  }
  // These two reasons are replaced whole, by their fixed start. Otherwise the tail from ", saw" is
  // cut: "Error while parsing key-value pair: expected '=', saw 'x'" ends as "invalid key-value
  // pair: expected '='".
  if (reason.starts_with("cannot redefine existing")) {
    reason = "cannot redefine an existing table or value";
  } else if (reason.starts_with("unknown escape sequence")) {
    reason = "unknown escape sequence";
  } else if (const std::size_t saw = reason.find(", saw"); saw != std::string_view::npos) {
    reason = reason.substr(0, saw);
  }
  // A quotation mark still left may enclose document text, except after "expected", where it
  // encloses what the parser wanted.
  if (reason.find("'") != std::string_view::npos && !reason.starts_with("expected '")) {
    reason = "invalid syntax";
  }
  if (scope.empty()) return std::string(reason);
  return fmt::format("invalid {}: {}", scope, reason);
}

}  // namespace

std::expected<toml::table, std::string> parse_toml_tree(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    const auto& where = error.source().begin;
    return std::unexpected(
        fmt::format("{} at line {} column {}", parse_error_kind(error.description()), where.line, where.column));
  }
}

const toml::node* find_toml_node(const toml::table& root, const TomlPath& path) {
  const toml::node* node = &root;
  for (const std::string& key : path) {
    const toml::table* table = node->as_table();
    if (table == nullptr) return nullptr;
    node = table->get(key);
    if (node == nullptr) return nullptr;
  }
  return node;
}

toml::node* find_toml_node(toml::table& root, const TomlPath& path) {
  // The root came in non-const, so dropping the const that the shared walk added gives only access
  // the caller already had.
  return const_cast<toml::node*>(find_toml_node(static_cast<const toml::table&>(root), path));
}

toml::table* ensure_toml_table(toml::table& root, const TomlPath& path) {
  toml::table* table = &root;
  for (const std::string& key : path) {
    toml::node* child = table->get(key);
    // A null result leaves the tree as it was: once a key is missing, the tables below it are all
    // new, so a non-table can only be met before the first insertion.
    if (child == nullptr) child = &table->insert_or_assign(key, toml::table{}).first->second;
    table = child->as_table();
    if (table == nullptr) return nullptr;
  }
  return table;
}

bool same_toml_values(const toml::node& a, const toml::node& b) {
  // Equal types are what make the unchecked dereferences of `b` below valid.
  if (a.type() != b.type()) return false;
  if (const toml::table* ta = a.as_table()) {
    const toml::table& tb = *b.as_table();
    // Equal sizes plus every key of `a` found in `b` mean the same key set, so `b` needs no walk
    // of its own.
    if (ta->size() != tb.size()) return false;
    for (const auto& [key, value] : *ta) {
      const toml::node* other = tb.get(key.str());
      if (other == nullptr || !same_toml_values(value, *other)) return false;
    }
    return true;
  }
  if (const toml::array* aa = a.as_array()) {
    const toml::array& ab = *b.as_array();
    if (aa->size() != ab.size()) return false;
    for (std::size_t i = 0; i < aa->size(); ++i) {
      if (!same_toml_values(*aa->get(i), *ab.get(i))) return false;
    }
    return true;
  }
  if (const auto* fa = a.as_floating_point()) {
    const double x = fa->get();
    const double y = b.as_floating_point()->get();
    // The sign test tells 0.0 from -0.0, which `==` treats as equal.
    return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
  }
  if (const auto* sa = a.as_string()) return sa->get() == b.as_string()->get();
  if (const auto* ia = a.as_integer()) return ia->get() == b.as_integer()->get();
  if (const auto* ba = a.as_boolean()) return ba->get() == b.as_boolean()->get();
  if (const auto* da = a.as_date()) return da->get() == b.as_date()->get();
  if (const auto* ma = a.as_time()) return ma->get() == b.as_time()->get();
  if (const auto* ta = a.as_date_time()) return ta->get() == b.as_date_time()->get();
  return false;
}

std::optional<toml::table> read_back(std::string_view edited, const toml::table& expected) {
  auto values = parse_toml_tree(edited);
  if (!values || !same_toml_values(*values, expected)) return std::nullopt;
  return std::move(*values);
}

}  // namespace vorn::connectors::formats
