// The owner of Windows kernel handles (files, devices, pipes, processes): CreateFile's failure
// value INVALID_HANDLE_VALUE owns nothing, and neither does null.
#pragma once

#include <windows.h>

#include "vekcommon/UniqueResource.h"

using unique_hfile = vekcommon::UniqueResource<HANDLE, &CloseHandle, -1>;
