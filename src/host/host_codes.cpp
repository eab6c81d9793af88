// The error codes' messages, from the program's string table.
#include "host/host_codes.h"

#include "platform/resources/string_table.h"

namespace saverloom::host {

bool GetErrorText(HResult code, std::string* text) {
  bool known = false;
  *text = std::string(strings::ErrorText(code, &known));
  return known;
}

}  // namespace saverloom::host
