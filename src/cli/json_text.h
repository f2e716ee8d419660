#pragma once
// JSON as the commands print it.

#include <nlohmann/json.hpp>
#include <string>

namespace zorvik::cli {

// JSON on one line, spaced as `list --json` prints it.
std::string SpacedJson(const nlohmann::ordered_json& value);

}  // namespace zorvik::cli
