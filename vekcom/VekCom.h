// Our communication library: the process-wide instance behind the program's library
// interface. In the Windows build it includes the settings and progress dialogs.
#pragma once

#include "vekcommon/VekLibrary.h"

VekLibrary& VekComLibrary();
