#include "cli/json_text.h"

namespace zorvik::cli {

// nlohmann writes every value (a name's quotes, backslashes and control
// characters escaped, bytes that are not UTF-8 replaced by U+FFFD); the
// spacing is the one of the README's example, ", " between items and ": "
// after a key, on one line.
std::string SpacedJson(const nlohmann::ordered_json& value) {
  if (!value.is_structured()) return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const bool object = value.is_object();
  std::string out(1, object ? '{' : '[');
  bool first = true;
  for (const auto& item : value.items()) {
    if (!first) out += ", ";
    first = false;
    if (object) out += SpacedJson(item.key()) + ": ";
    out += SpacedJson(item.value());
  }
  out += object ? '}' : ']';
  return out;
}

}  // namespace zorvik::cli
