// Holds a file open for a while, as another program on the machine would:
//   kestrel_hold_file PATH SECONDS MARKER [write]
// Without "write" it opens PATH for reading without sharing; with it, for writing while
// sharing everything, as an editor or a copy that is still writing does. Creates the file
// MARKER once PATH is open, then sleeps; exits 1 when PATH cannot be opened.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const bool write = argc == 5 && std::strcmp(argv[4], "write") == 0;
    if (argc != 4 && !write) {
        std::fprintf(stderr, "usage: kestrel_hold_file PATH SECONDS MARKER [write]\n");
        return 2;
    }
    HANDLE file = write ? CreateFileA(argv[1], GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                        : CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    HANDLE marker = CreateFileA(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot create %s\n", argv[3]);
        CloseHandle(file);
        return 1;
    }
    CloseHandle(marker);
    Sleep(static_cast<DWORD>(std::atoi(argv[2])) * 1000);
    CloseHandle(file);
    return 0;
}
