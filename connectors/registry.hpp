#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "connectors/connector.hpp"

namespace vorn::connectors {

using ConnectorList = std::vector<std::unique_ptr<Connector>>;

// The 28 connectors in their fixed order.
ConnectorList connector_registry();

// Id to connector; a later connector with the same id replaces an earlier.
std::map<std::string, const Connector*> connector_map(const ConnectorList& list);

// The registry as the daemon holds it: the list and its id map.
struct Registry {
  ConnectorList list;
  std::map<std::string, const Connector*> by_id;

  static Registry build();
  const Connector* find(const std::string& id) const {
    auto it = by_id.find(id);
    return it == by_id.end() ? nullptr : it->second;
  }
};

}  // namespace vorn::connectors
