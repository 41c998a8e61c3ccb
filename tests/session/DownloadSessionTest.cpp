// The session's one outcome value, as both front-ends read it: the exit code, the message
// that told it, whether the emulated controller served the run and whether the flash was
// verified, and the one plan told to the observer whatever the run's end.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/ExitCodes.h"
#include "app/OutcomeText.h"
#include "app/StringTable.h"
#include "resources/resource_ids.h"
#include "session/DownloadPlan.h"
#include "session/DownloadSession.h"
#include "tests/fakes/BlockFileBuilder.h"
#include "tests/fakes/MemoryFileSystem.h"
#include "tests/link/LinkTestSupport.h"

namespace {

using block_bytes::Data;
using block_bytes::Info;
using block_bytes::Join;
using block_bytes::Record;

// These paths only key the in-memory file system the session is given, so no real file is read.
const char* const kFw = "C:\\fw\\main.blk";
// Holds an information record and no data record, so an audit of it finds nothing to compare.
const char* const kInfoOnly = "C:\\fw\\info.blk";

// The observer fake, also counting the plans it was told and their segments.
class PlanCountingObserver : public DownloadObserverFake {
public:
    // Counts every plan it is told and keeps the segment count of the last one; segments stays at
    // -1 until a plan arrives.
    void Planned(const DownloadPlan& plan) override {
        ++plans;
        segments = static_cast<int>(plan.segments.size());
    }
    int plans = 0;
    int segments = -1;
};

struct OutcomeCase {
    const char* name;
    std::function<void(VekLibraryFake&, FirmwareDownloadApp&)> arrange;
    std::vector<std::string> paths;
    int exitCode;
    bool emulated;
    bool verified;
    std::string message;  // the outcome's message
    int plannedSegments;  // as the observer was told; 0 for a run that ended before a plan
};

// Builds an expected message the same way the tests compare it: the built-in string for the id,
// formatted with the argument.
std::string Text(int id, const std::string& argument = "") {
    return FormatText(BuiltInStrings().Text(id), argument);
}

class SessionOutcome : public LinkTest {
protected:
    SessionOutcome() {
        // The main file is an information record plus one data record at 0x1000, which the
        // successful rows expect as a one-segment plan.
        files.Add(kFw, Join({Info("VEK"), Record(0x1000, Data(700, 1))}));
        files.Add(kInfoOnly, Info("VEK"));
    }

    // Rebuilds the link first, so options a row set before calling are read at the link's
    // construction. The session takes its journal and options from the observer's app, and reports
    // to the observer.
    DownloadOutcome Run(const std::vector<std::string>& paths, bool askSelection = false) {
        MakeLink();
        DownloadSession session(*link, files, BuiltInStrings(), observer.app.Journal(),
                                DownloadOptionsOf(observer.app), observer);
        return session.Run(paths, askSelection);
    }

    MemoryFileSystem files;
    PlanCountingObserver observer;
};

TEST_F(SessionOutcome, CarriesTheCodeTheMessageTheControllerAndTheCheck) {
    const std::string succeeded = Text(IDS_DOWNLOAD_SUCCEEDED, kFw);
    const OutcomeCase cases[] = {
        {"checked download", nullptr, {kFw}, 0, false, true, succeeded, 1},
        {"controller without digest",
         [](VekLibraryFake& l, FirmwareDownloadApp&) { l.canDigest = false; },
         {kFw},
         0,
         false,
         false,
         succeeded + "\n" + kNotVerifiedNote,
         1},
        {"emulated controller",
         [](VekLibraryFake& l, FirmwareDownloadApp&) { l.builtInEmulator = true; },
         {kFw},
         0,
         true,
         true,
         succeeded + "\n(" + kEmulatedNote + ")",
         1},
        {"differing flash",
         [](VekLibraryFake& l, FirmwareDownloadApp&) { l.digestCrcs = {0x12345678}; },
         {kFw},
         exit_code::kVerifyFailed,
         false,
         false,
         "",
         1},
        {"missing file",
         nullptr,
         {"C:\\fw\\gone.blk"},
         exit_code::kFileMissing,
         false,
         false,
         Text(IDS_FILE_NOT_FOUND, "C:\\fw\\gone.blk"),
         0},
        {"running controller, unattended",
         [](VekLibraryFake& l, FirmwareDownloadApp& a) {
             l.statusValues = {0};
             a.m_bNoGui = true;
         },
         {kFw},
         exit_code::kControllerRunning,
         false,
         false,
         "",
         1},
        {"audit of information records alone",
         [](VekLibraryFake&, FirmwareDownloadApp& a) { a.m_bVerify = true; },
         {kInfoOnly},
         exit_code::kFileMissing,
         false,
         false,
         Text(IDS_NOTHING_TO_VERIFY),
         1},
    };
    // Each row replaces the library and the observer by assignment. The new observer's library
    // pointer must therefore be set again before the row's arrange step runs.
    for (const OutcomeCase& c : cases) {
        library = VekLibraryFake();
        observer = PlanCountingObserver();
        observer.library = &library;
        if (c.arrange) {
            c.arrange(library, observer.app);
        }
        const DownloadOutcome outcome = Run(c.paths);
        EXPECT_TRUE(outcome.ran) << c.name;
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(outcome.emulated, c.emulated) << c.name;
        EXPECT_EQ(outcome.verified, c.verified) << c.name;
        // An empty message means the row does not check the text, as in the differing-flash and
        // running-controller rows.
        if (!c.message.empty()) {
            EXPECT_EQ(outcome.message, c.message) << c.name;
        }
        // Every row, even one that ends before any file is read, must tell exactly one plan. A
        // missing file tells it with zero segments.
        EXPECT_EQ(observer.plans, 1) << c.name;
        EXPECT_EQ(observer.segments, c.plannedSegments) << c.name;
    }
}

TEST_F(SessionOutcome, AnAuditOfTheFlashJustWrittenIsVerified) {
    // The first run writes the flash. Setting m_bVerify afterwards turns the second run into an
    // audit of the same file, and the observer keeps counting, so two plans are expected.
    ASSERT_EQ(Run({kFw}).exitCode, 0);
    observer.app.m_bVerify = true;
    const DownloadOutcome audit = Run({kFw});
    EXPECT_EQ(audit.exitCode, 0);
    EXPECT_TRUE(audit.verified);
    EXPECT_EQ(audit.message, Text(IDS_VERIFY_SUCCEEDED, kFw));
    EXPECT_EQ(observer.plans, 2);
}

TEST_F(SessionOutcome, ADeclinedSelectionQuestionIsNoOutcomeAndContactsNothing) {
    observer.answers = {MessageAnswer::No};
    // Two paths with askSelection set raise the selection question. Answering No returns an
    // outcome with ran false, before any plan or connect.
    const DownloadOutcome outcome = Run({kFw, kFw}, true);
    EXPECT_FALSE(outcome.ran);
    EXPECT_EQ(observer.questions, std::vector<Question>{Question::kSelection});
    EXPECT_EQ(observer.plans, 0);
    EXPECT_TRUE(library.CallsNamed("VekConnectChannel").empty());
}

TEST_F(SessionOutcome, ARefusedChannelToldAnEmptyPlanBeforeAnyFileIsRead) {
    // The Tarn type is put into the library's stored setup. The expected refusal comes with an
    // empty plan, and the file system records no open attempt, so the refusal happens before any
    // file is read.
    library.iniSetup.setChannelType(ChannelSetup::kTarn);
    const DownloadOutcome outcome = Run({kFw});
    EXPECT_EQ(outcome.exitCode, exit_code::kTarnChannel);
    EXPECT_EQ(outcome.message, Text(IDS_TARN_REFUSED));
    EXPECT_EQ(observer.plans, 1);
    EXPECT_EQ(observer.segments, 0);
    EXPECT_TRUE(files.openAttempts.empty());
}

}  // namespace
