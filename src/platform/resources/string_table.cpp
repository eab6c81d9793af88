// Result codes to their messages.
#include "platform/resources/string_table.h"

namespace saverloom::strings {
namespace {

struct ErrorRow {
  uint32_t code;
  int id;
};

// In table order; when a code were listed twice, the later row would count.
constexpr ErrorRow kErrorRows[] = {
    {0x80004005u, 2100}, {0x82000001u, 2101}, {0x82000007u, 2102}, {0x8200000Eu, 2103}, {0x82000003u, 2104},
    {0x82000005u, 2105}, {0x82000006u, 2106}, {0x82000009u, 2107}, {0x8200000Bu, 2108}, {0x8200000Cu, 2109},
    {0x8007000Eu, 2110}, {0x8876017Cu, 2111}, {0x8200000Fu, 2112},
};

}  // namespace

int ErrorStringId(uint32_t code) {
  int id = 2100;
  for (const ErrorRow& row : kErrorRows) {
    if (row.code == code) id = row.id;
  }
  return id;
}

std::string_view ErrorText(uint32_t code, bool* known) {
  const int id = ErrorStringId(code);
  if (known) *known = id != 2100;
  return Load(id);
}

}  // namespace saverloom::strings
