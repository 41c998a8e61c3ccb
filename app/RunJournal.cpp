/*
 * Supplies the journal that keeps nothing: every entry is ignored and IsKept reports false, so
 * callers skip work done only for a journal.
 */
#include "app/RunJournal.h"

namespace {

class EmptyJournal : public RunJournal {
public:
    bool IsKept() const override { return false; }
    void Usage(const std::string&) override {}
    void ProgramStarted(const std::string&, const std::string&) override {}
    void Settings(const std::string&) override {}
    void Channel(const std::string&, bool) override {}
    void ListedFile(const std::string&, bool, uint64_t, uint32_t) override {}
    void PlanSegment(int, int, int, const std::string&, const std::string&, uint32_t,
                     uint32_t) override {}
    void Step(const std::string&, int, const std::string&, uint32_t) override {}
    void SegmentSent(const std::string&, const std::string&, uint64_t) override {}
    void Message(const std::string&) override {}
    void Outcome(int) override {}
    void ProgramEnded(int) override {}
};

}  // namespace

RunJournal& NoJournal() {
    // One function-local static, built on the first call and shared by every caller; Verify and
    // NotVerified keep the base's empty bodies.
    static EmptyJournal journal;
    return journal;
}
