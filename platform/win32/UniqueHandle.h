// Owners for the Windows handles of the program's user interface, one alias of the tree's
// handle owner each, beside the kernel handles' owner (unique_hfile).
#pragma once

#include <windows.h>

#include "vekcommon/UniqueResource.h"
#include "vekcommon/win32/UniqueKernelHandle.h"

using unique_hfont = vekcommon::UniqueResource<HFONT, &DeleteObject>;
using unique_hkey = vekcommon::UniqueResource<HKEY, &RegCloseKey>;
using unique_hicon = vekcommon::UniqueResource<HICON, &DestroyIcon>;
using unique_hmodule = vekcommon::UniqueResource<HMODULE, &FreeLibrary>;

// Selects a GDI object into a device context for the life of the guard.
class SelectObjectGuard {
public:
    SelectObjectGuard(HDC dc, HGDIOBJ object) : m_dc(dc), m_old(SelectObject(dc, object)) {}
    ~SelectObjectGuard() { SelectObject(m_dc, m_old); }
    SelectObjectGuard(const SelectObjectGuard&) = delete;
    SelectObjectGuard& operator=(const SelectObjectGuard&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_old;
};
