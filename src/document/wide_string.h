// Wide strings as the document stores them (UTF-16 code units) and their
// conversion to and from UTF-8 for the JSON views and messages.
#pragma once

#include <string>
#include <string_view>

namespace saverloom {

using ds_string = std::u16string;

// Invalid sequences (lone surrogates, bad UTF-8) become U+FFFD, so a hostile
// document can never make the JSON dump fail.
std::string ToUtf8(std::u16string_view text);
ds_string FromUtf8(std::string_view text);

}  // namespace saverloom
