// Owners for Win32 handles: each handle type gets an alias of unique_handle with the call
// that releases it.
#pragma once

#include <windows.h>

#include <utility>

template <typename T, typename Closer>
class unique_handle {
public:
    unique_handle() = default;
    explicit unique_handle(T value) : m_value(value) {}
    ~unique_handle() { reset(); }
    unique_handle(const unique_handle&) = delete;
    unique_handle& operator=(const unique_handle&) = delete;
    unique_handle(unique_handle&& other) noexcept : m_value(other.release()) {}
    unique_handle& operator=(unique_handle&& other) noexcept {
        reset(other.release());
        return *this;
    }

    T get() const { return m_value; }
    explicit operator bool() const { return m_value != T() && m_value != Closer::Invalid(); }
    T release() { return std::exchange(m_value, T()); }
    void reset(T value = T()) {
        T old = std::exchange(m_value, value);
        if (old != T() && old != Closer::Invalid()) {
            Closer::Close(old);
        }
    }

private:
    T m_value = T();
};

struct FontCloser {
    static HFONT Invalid() { return nullptr; }
    static void Close(HFONT h) { DeleteObject(h); }
};
struct KeyCloser {
    static HKEY Invalid() { return nullptr; }
    static void Close(HKEY h) { RegCloseKey(h); }
};
struct FileCloser {
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { CloseHandle(h); }
};
struct IconCloser {
    static HICON Invalid() { return nullptr; }
    static void Close(HICON h) { DestroyIcon(h); }
};
struct ModuleCloser {
    static HMODULE Invalid() { return nullptr; }
    static void Close(HMODULE h) { FreeLibrary(h); }
};

using unique_hfont = unique_handle<HFONT, FontCloser>;
using unique_hkey = unique_handle<HKEY, KeyCloser>;
using unique_hfile = unique_handle<HANDLE, FileCloser>;
using unique_hicon = unique_handle<HICON, IconCloser>;
using unique_hmodule = unique_handle<HMODULE, ModuleCloser>;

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
