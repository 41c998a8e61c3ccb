// The program's usage as /? shows it: the synopsis on the first line, then one line per
// switch.
#pragma once

#include <string>

std::string UsageText();
