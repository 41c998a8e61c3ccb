// A controller link over the scripted library, the observer fake and a fake clock that moves
// only when a test moves it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/ControllerLink.h"
#include "tests/fakes/ClockSourceFake.h"
#include "tests/fakes/DownloadObserverFake.h"
#include "tests/fakes/VekLibraryFake.h"

class LinkTest : public ::testing::Test {
protected:
    LinkTest() {
        owner.library = &library;
        MakeLink();
    }

    // Builds the link anew, after a test has set the options its construction reads.
    void MakeLink() {
        link = std::make_unique<ControllerLink>(library, owner.app);
        link->SetWindow(owner.Window());
    }

    // Opens the link as a connect does, then forgets the calls made so far.
    void OpenLink() {
        link->Connect();
        library.calls.clear();
    }

    // The progress dialog calls with `code`, in order.
    std::vector<VekLibraryFake::Call> Progress(int code) const {
        std::vector<VekLibraryFake::Call> out;
        for (const VekLibraryFake::Call& c : library.CallsNamed("ZRDlgCallback")) {
            if (c.args[0] == code) {
                out.push_back(c);
            }
        }
        return out;
    }

    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> out;
        for (const DownloadObserverFake::Message& m : owner.messages) {
            out.push_back(m.text);
        }
        return out;
    }

    // Every erase poll (command 4) takes `ms` of the fake clock. A wait that polls on for
    // ever is stopped with a library error the tests never expect, instead of hanging.
    void PollsTake(uint32_t ms) {
        library.onCall = [this, ms, polls = 0](const VekLibraryFake::Call& c) mutable {
            if (c.name == "VekFwDownload" && c.args[0] == 4) {
                clock.ticks += ms;
                if (++polls == kRunawayPolls) {
                    library.erasePollDefault = kRunawayError;
                }
            }
        };
    }

    static constexpr int kRunawayPolls = 5000;
    static constexpr int kRunawayError = 99;

    VekLibraryFake library;
    DownloadObserverFake owner;
    ClockSourceFake clock;
    ScopedClock scopedClock{clock};
    std::unique_ptr<ControllerLink> link;
};
