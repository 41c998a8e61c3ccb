// Prints the version strings of a Windows program's version resource, one "Name=value" line
// each (an empty value when the resource lacks it), so that scripts can check the version of
// a file they built. Exit code 1 when the file has no version resource.
#include <cstdio>
#include <optional>
#include <string>

#include "win32/app/VersionInfo.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrel_version_probe FILE\n");
        return 2;
    }
    const VersionInfo version{std::string(argv[1])};
    if (!version.HasData()) {
        std::fprintf(stderr, "%s has no version resource\n", argv[1]);
        return 1;
    }
    for (const char* name :
         {"ProductName", "ProductVersion", "FileVersion", "CompanyName", "FileDescription"}) {
        const std::optional<std::string> value = version.GetString(name);
        std::printf("%s=%s\n", name, value ? value->c_str() : "");
    }
    return 0;
}
