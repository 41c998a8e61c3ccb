/*
 * Tests RunTransaction, which sends a request through a CallAttempts and waits for the answer in
 * slices of at most CallBudget::kSliceMs. It sends again, with again set, until an answer comes or
 * the budget's retries are spent. ScriptedAttempts plays back what each wait hears and advances
 * the fake clock only on silence. Each case checks the result code, the sends, the counters and
 * the elapsed time.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "tests/fakes/ClockSourceFake.h"
#include "vekcom/Transaction.h"
#include "vekcommon/ErrorCodes.h"

namespace {

using Heard = vekcom::CallAttempts::Heard;

// A line that hears what the script says, one entry a wait; a wait that hears nothing takes
// its whole time on the clock, as a silent line does.
class ScriptedAttempts : public vekcom::CallAttempts {
public:
    ScriptedAttempts(ClockSourceFake& clock, uint64_t attemptMs, std::deque<Heard> script)
        : m_clock(clock), m_attemptMs(attemptMs), m_script(std::move(script)) {}

    std::vector<bool> sends;  // `again` of each send
    std::vector<uint32_t> waits;

    // Records the again flag of each send and ignores the budget.
    uint64_t Send(bool again, const vekcom::CallBudget&) override {
        sends.push_back(again);
        return m_attemptMs;
    }
    Heard Await(uint32_t waitMs) override {
        waits.push_back(waitMs);
        // Once the script runs out, every wait hears nothing, so a short script turns into a
        // silent line.
        const Heard heard = m_script.empty() ? Heard::kNothing : m_script.front();
        if (!m_script.empty()) {
            m_script.pop_front();
        }
        // Only silence costs time. An answer or a failed read returns at once, which is why the
        // failed-read cases take 0 ms.
        if (heard == Heard::kNothing) {
            m_clock.Sleep(waitMs);
        }
        return heard;
    }

private:
    ClockSourceFake& m_clock;
    uint64_t m_attemptMs;
    std::deque<Heard> m_script;
};

TEST(Transaction, RetransmitsUntilTheAnswerOrTheLastRetry) {
    // Worked times: the second case waits 50+50+20 = 120 ms in the silent first attempt, then 50
    // ms more before the answer, 170 ms in all. A silent line waits three whole attempts, 3×120 =
    // 360 ms.
    struct Case {
        const char* name;
        std::deque<Heard> script;
        int result;
        std::vector<bool> sends;
        uint64_t retransmissions;
        uint32_t elapsedMs;
    };
    // Attempts of 120 ms, waited in slices of 50, 50 and 20; two retries.
    const Case cases[] = {
        {"answer at once", {Heard::kAnswer}, vekcom_error::kOk, {false}, 0, 0},
        {"answer in the second slice of the second attempt",
         {Heard::kNothing, Heard::kNothing, Heard::kNothing, Heard::kNothing, Heard::kAnswer},
         vekcom_error::kOk,
         {false, true},
         1,
         170},
        {"silent line: every attempt waits its whole time",
         {},
         vekcom_error::kTimeout,
         {false, true, true},
         2,
         360},
        // A line that cannot be read ends the attempt at once and sends again.
        {"failed read ends the attempt",
         {Heard::kLineFailed, Heard::kLineFailed, Heard::kAnswer},
         vekcom_error::kOk,
         {false, true, true},
         2,
         0},
        {"failed reads to the end",
         {Heard::kLineFailed, Heard::kLineFailed, Heard::kLineFailed},
         vekcom_error::kTimeout,
         {false, true, true},
         2,
         0},
    };
    for (const Case& c : cases) {
        ClockSourceFake clock;
        // The clock starts at 5000 rather than zero, so elapsed time is taken as a difference.
        clock.ticks = 5000;
        const MillisecondClock ms(clock);
        ScriptedAttempts attempts(clock, 120, c.script);
        vekcom::CallCounters counters;
        // 120 ms an attempt and 2 retries: at most three sends.
        const int r = vekcom::RunTransaction(attempts, vekcom::CallBudget(120, 2), ms, counters);
        EXPECT_EQ(r, c.result) << c.name;
        EXPECT_EQ(attempts.sends, c.sends) << c.name;
        // However many sends are made, the transaction counts as a single request.
        EXPECT_EQ(counters.requests, 1u) << c.name;
        EXPECT_EQ(counters.retransmissions, c.retransmissions) << c.name;
        EXPECT_EQ(clock.ticks - 5000u, c.elapsedMs) << c.name;
        for (const uint32_t wait : attempts.waits) {
            EXPECT_GT(wait, 0u) << c.name;
            EXPECT_LE(wait, vekcom::CallBudget::kSliceMs) << c.name;
        }
    }
}

}  // namespace
