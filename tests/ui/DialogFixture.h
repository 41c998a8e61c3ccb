// A main dialog wired to fakes: the view, the profile, the scripted library, files in
// memory and a clock that only moves when told. Options are set on `app` before Make().
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/FirmwareDownloadApp.h"
#include "app/StringTable.h"
#include "resources/resource_ids.h"
#include "tests/fakes/ClockSourceFake.h"
#include "tests/fakes/DialogViewFake.h"
#include "tests/fakes/ProfileFake.h"
#include "tests/fakes/VekLibraryFake.h"
#include "tests/fakes/MemoryFileSystem.h"
#include "ui/DownloadDialog.h"

struct DialogBench {
    DialogBench() : m_clock(clockSource) {}
    DialogBench(const DialogBench&) = delete;
    DialogBench& operator=(const DialogBench&) = delete;

    // Builds the dialog (its link reads the channel setup now) and attaches the view.
    DownloadDialog& Make() {
        dialog = std::make_unique<DownloadDialog>(app, profile, library, BuiltInStrings(), files);
        dialog->AttachView(view);
        return *dialog;
    }
    // Builds the dialog and runs its initialisation.
    DownloadDialog& Init() {
        Make().OnInitDialog();
        return *dialog;
    }

    // Puts `paths` into the list as a profile load would, keeping their order.
    void List(const std::vector<std::string>& paths) {
        profile.WriteInt("Files", "Count", static_cast<int>(paths.size()));
        for (std::size_t i = 0; i < paths.size(); ++i) {
            profile.WriteString("Files", "File" + std::to_string(i), paths[i]);
        }
        if (!dialog) {
            Make();
        }
        ASSERT_TRUE(dialog->LoadFileList());
    }

    // A profile value as stored, or "<missing>".
    std::string Entry(const std::string& section, const std::string& key) const {
        const auto it = profile.entries.find({section, key});
        return it == profile.entries.end() ? "<missing>" : it->second;
    }
    static std::string Text(int id, const std::string& argument = "") {
        return FormatText(BuiltInStrings().Text(id), argument);
    }
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> out;
        for (const auto& m : view.messages) {
            out.push_back(m.text);
        }
        return out;
    }
    // Library calls that talk to the controller (anything beyond reading the ini).
    bool ControllerContacted() const {
        for (const auto& call : library.calls) {
            if (call.name != "VekRdChanSetupFromIni" && call.name != "VekWrChanSetupToIni") {
                return true;
            }
        }
        return false;
    }

    ClockSourceFake clockSource;
    FirmwareDownloadApp app;
    ProfileFake profile;
    VekLibraryFake library;
    MemoryFileSystem files;
    DialogViewFake view;
    std::unique_ptr<DownloadDialog> dialog;

private:
    ScopedClock m_clock;
};

class DialogFixture : public ::testing::Test, public DialogBench {};
