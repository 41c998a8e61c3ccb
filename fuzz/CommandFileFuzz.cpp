// libFuzzer target: an input is a command file. The main dialog loads it against files in
// memory (a few names in ASCII, UTF-8 and the Latin-1 code page, and a list box that takes
// only so many entries); a broken promise of the loader stops the run.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/ExitCodes.h"
#include "app/FirmwareDownloadApp.h"
#include "app/StringTable.h"
#include "tests/fakes/DialogViewFake.h"
#include "tests/fakes/ProfileFake.h"
#include "tests/fakes/VekLibraryFake.h"
#include "tests/fakes/MemoryFileSystem.h"
#include "ui/DownloadDialog.h"

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

constexpr int kListLimit = 40;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryFileSystem files;
    files.Add("list.txt", std::vector<uint8_t>(data, data + size));
    const std::vector<uint8_t> block = {0, 1, 0, 0, 3, 0, 0, 0, 1, 2, 3};
    for (const char* name : {"a.blk", "b", " a.blk", "a.blk ", "f\xC3\xA9.blk", "f\xE9.blk", ";x",
                             "\xEF\xBB\xBF"
                             "a.blk"}) {
        files.Add(name, block);
    }
    // A file whose reads fail: listing it is fine, its content is checked later.
    files.Add("bad.blk", block).failReadsFromOpen = 1;

    FirmwareDownloadApp app;
    app.m_bCommandFile = true;
    app.m_strCommandFile = "list.txt";
    app.m_bNoGui = size > 0 && (data[0] & 1) != 0;
    ProfileFake profile;
    VekLibraryFake library;
    DialogViewFake view;
    view.maxItems = kListLimit;
    {
        DownloadDialog dialog(app, profile, library, BuiltInStrings(), files);
        dialog.AttachView(view);
        const bool loaded = dialog.LoadFileList();

        // The list box and the path array always agree, entry by entry.
        Require(view.items.size() == dialog.m_arrFilePaths.size());
        Require(static_cast<int>(view.items.size()) <= kListLimit);
        if (loaded) {
            Require(dialog.ExitCode() == exit_code::kSuccess);
        } else {
            Require(dialog.ExitCode() == exit_code::kInvalidFile ||
                    dialog.ExitCode() == exit_code::kCommandFileUnreadable);
        }
        // Every listed entry is a file that exists, never a comment.
        for (const std::string& path : dialog.m_arrFilePaths) {
            Require(files.Exists(path));
            Require(path.empty() || path[0] != ';');
        }
        // No line end survives in a listed path.
        for (const std::string& path : dialog.m_arrFilePaths) {
            Require(path.find('\n') == std::string::npos);
        }
        // Nothing is left open: the command file and every file tried are closed again.
        Require(files.openNow == 0);
        // Loading never talks to the controller.
        for (const auto& call : library.calls) {
            Require(call.name == "VekRdChanSetupFromIni");
        }
        // A message only when attended, and then only the command file's own.
        Require(!app.m_bNoGui || view.messages.empty());
        Require(view.messages.size() <= 1);
    }
    return 0;
}
