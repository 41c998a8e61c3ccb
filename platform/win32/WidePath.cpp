#include "platform/win32/WidePath.h"

#include <windows.h>

#include <cwchar>
#include <vector>

namespace {

// Room the classic API keeps for a file name below a folder: paths longer than this go
// through the long-path form.
constexpr std::size_t kClassicPathLimit = MAX_PATH - 12;

std::wstring FromCodePage(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int n =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

}  // namespace

std::wstring WideOpenPath(const std::string& path) {
    const std::wstring wide = FromCodePage(path);
    if (wide.empty() || wide.size() < kClassicPathLimit || StartsWith(wide, L"\\\\?\\")) {
        return wide;
    }
    // The long-path form takes no relative parts and no forward slashes: the full path is
    // made first, as the classic API would have made it.
    const DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (need == 0) {
        return wide;
    }
    std::vector<wchar_t> full(need + 1);
    const DWORD got =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (got == 0 || got >= full.size()) {
        return wide;
    }
    const std::wstring absolute(full.data(), got);
    if (StartsWith(absolute, L"\\\\")) {
        return L"\\\\?\\UNC\\" + absolute.substr(2);  // \\server\share\...
    }
    return L"\\\\?\\" + absolute;
}
