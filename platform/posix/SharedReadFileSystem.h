// The native file system with shared locks: opens fail only while another program holds the
// file's exclusive lock, so several readers may hold the same file at once.
#pragma once

#include "firmware/FileAccess.h"

FileSystem& SharedReadFileSystem();
