#pragma once
// One row of the supplier table as the tests set it up and read it back.

#include <optional>
#include <ostream>
#include <string>

namespace testsupport {

using Value = std::optional<std::string>;

struct Supplier {
  std::string fornecedor;
  Value cgc = {};
  Value tipo = {};
  std::string nome = {};  // a column the program never presents: it must stay as it was
  bool operator==(const Supplier&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Supplier& s) {
  const auto show = [](const Value& v) { return v ? "'" + *v + "'" : std::string("null"); };
  out << "{" << s.fornecedor << ", " << show(s.cgc) << ", " << show(s.tipo);
  if (!s.nome.empty()) out << ", '" << s.nome << "'";
  return out << "}";
}

}  // namespace testsupport
