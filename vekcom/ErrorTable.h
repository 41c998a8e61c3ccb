// English texts of the library's error codes, as VekMessage gives them.
#pragma once

#include <string>

namespace vekcom {

// The text of `code`; a code outside the table gives a text that says so, with the number.
std::string VekErrorText(int code);

}  // namespace vekcom
