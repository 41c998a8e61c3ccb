// Reporting the link's calls to the run's journal. Nothing is timed or asked of
// the library when the journal keeps nothing, so a run without a log makes exactly the
// calls it always made.
#pragma once

#include <cstdint>
#include <string>

#include "app/FirmwareDownloadApp.h"
#include "app/RunJournal.h"
#include "vekcommon/Clock.h"
#include "vekcommon/VekLibrary.h"

namespace link_detail {

// One call to the controller, timed from construction to Done.
class JournaledStep {
public:
    JournaledStep(const FirmwareDownloadApp& app, VekLibrary& library, std::string name)
        : JournaledStep(app.Journal(), library, std::move(name)) {}
    JournaledStep(RunJournal& journal, VekLibrary& library, std::string name)
        : m_journal(journal),
          m_library(library),
          m_name(std::move(name)),
          m_start(m_journal.IsKept() ? NowMs() : 0) {}

    // Records `result` with the library's text for it (or `text` when given) and returns it.
    int Done(int result, const char* text = nullptr) {
        if (m_journal.IsKept()) {
            const std::string described =
                text != nullptr ? std::string(text)
                                : (result != 0 ? m_library.VekMessage(result) : std::string());
            m_journal.Step(m_name, result, described, ElapsedMs(m_start, NowMs()));
        }
        return result;
    }

private:
    RunJournal& m_journal;
    VekLibrary& m_library;
    std::string m_name;
    uint32_t m_start;
};

}  // namespace link_detail
