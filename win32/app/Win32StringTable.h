// The message texts of the executable's string table.
#pragma once

#include <windows.h>

#include "app/StringTable.h"

class Win32StringTable : public StringTable {
public:
    explicit Win32StringTable(HINSTANCE instance) : m_instance(instance) {}
    std::string Text(int id) const override;

private:
    HINSTANCE m_instance;
};
