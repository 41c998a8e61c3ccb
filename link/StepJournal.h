// Reporting the download steps' calls to the run's journal. Nothing is timed or asked of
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
        : m_journal(app.Journal()),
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

// One segment's transfer: the data bytes the controller accepted and the transfer's result,
// recorded when the transfer ends, however it ends.
class SegmentReport {
public:
    SegmentReport(FirmwareDownloadApp& app, VekLibrary& library, std::string path,
                  std::string kindName)
        : m_app(app),
          m_step(app, library, "transfer " + kindName),
          m_path(std::move(path)),
          m_kindName(std::move(kindName)) {}
    ~SegmentReport() { Finish(); }

    // Records the transfer's end once: called before the abort that a failed transfer
    // sends, so that the log tells the transfer's result before the abort.
    void Finish() {
        RunJournal& journal = m_app.Journal();
        if (m_finished || !journal.IsKept()) {
            return;
        }
        m_finished = true;
        journal.SegmentSent(m_path, m_kindName, m_bytes);
        // A failed transfer has stored its outcome; its message is journaled on its own.
        m_step.Done(m_succeeded ? 0 : m_app.m_nExitCode, "");
    }
    SegmentReport(const SegmentReport&) = delete;
    SegmentReport& operator=(const SegmentReport&) = delete;

    void Accepted(uint32_t bytes) { m_bytes += bytes; }
    void Succeeded() { m_succeeded = true; }

private:
    FirmwareDownloadApp& m_app;
    JournaledStep m_step;
    std::string m_path;
    std::string m_kindName;
    uint64_t m_bytes = 0;
    bool m_succeeded = false;
    bool m_finished = false;
};

}  // namespace link_detail
