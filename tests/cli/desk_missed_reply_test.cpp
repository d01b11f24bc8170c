// Every desk job against a single missed reply to each command it sends:
// none reports success on what did not come, and nothing is written to the
// wristband or the encoder after it. The jobs run in process on the fake
// encoder (its clock is its own, so a missed reply costs no time); the
// commands a job sends are learnt from a run that succeeds.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "desk_samples.h"
#include "fake_hid.h"
#include "norvik/desk/job.h"
#include "norvik/desk/job_table.h"
#include "norvik/desk/outcome.h"

namespace {

using norvik::desk::Json;
using norvik::sim::Wristband;
using norvik::sim::WristbandKind;

// Commands that change the wristband or the encoder, spelled out here as
// the encoder's codes.
const std::set<std::uint8_t> kWrites{0x2D, 0x58, 0x6A, 0x6B, 0x6C, 0x6D, 0x72, 0x73, 0x8D,
                                      0x8E, 0x8F, 0x90, 0x91, 0x96, 0x97, 0xB4, 0xB6, 0xF4};
constexpr std::uint8_t kSuccessSound = 0x6F;
constexpr std::uint8_t kBoot = 0xF4;  // awaits no reply

struct JobRun {
    std::string job;
    Json args;
};

// Every job of the table with its required arguments, and the optional
// arguments that make it send other commands.
std::vector<JobRun> jobRuns() {
    std::vector<JobRun> runs;
    for (const norvik::desk::Job& job : norvik::desk::jobs()) {
        Json args = Json::object();
        for (const norvik::desk::Param& param : job.params)
            if (param.required) args[param.name] = norvik::test::sampleArgument(param.kind);
        runs.push_back({job.name, args});
    }
    runs.push_back({"issue", {{"wristband", norvik::test::kSampleWristband}, {"password", "4711"}}});
    runs.push_back({"clear", {{"password", true}}});
    runs.push_back({"clear", {{"check_locker", true}}});
    runs.push_back({"hand-type set", {{"type", "service-card"}, {"customer", "3C5A"}}});
    return runs;
}

// A fake encoder with a wristband on which every job succeeds: a fitness
// one for the fitness jobs, else a guest one with a hand-number record
// that checks.
class Scene {
public:
    explicit Scene(const std::string& job) {
        const bool fitness = job.rfind("fitness", 0) == 0;
        Wristband band = Wristband::of(fitness ? WristbandKind::Fitness : WristbandKind::Guest,
                                       {0x00, 0xA1, 0xC3, 0x0D});
        band.handId = {0x27, 0x81, 0x00, 0xA6};
        encoder_.model.place(band);
    }
    norvik::sim::EncoderModel& model() { return encoder_.model; }
    std::vector<std::uint8_t> commandsSent() const {
        std::vector<std::uint8_t> codes;
        for (const auto& report : encoder_.written) codes.push_back(report[1]);
        return codes;
    }

private:
    norvik::test::FakeHidScope scope_;
    norvik::test::FakeDevice& encoder_ = scope_.hid.attach(0);
};

std::string named(const JobRun& run) { return run.job + " " + run.args.dump(); }

TEST(DeskMissedReply, NoJobReportsSuccessOnItAndNoWriteFollowsIt) {
    norvik::desk::answerClockQuestionSilently();
    int cases = 0;
    for (const JobRun& run : jobRuns()) {
        const norvik::desk::Job* job = norvik::desk::findJob(run.job);
        ASSERT_NE(job, nullptr) << run.job;
        std::vector<std::uint8_t> sent;
        {
            Scene scene(run.job);
            const Json out = norvik::desk::runJob(*job, run.args);
            ASSERT_TRUE(out.value("ok", false)) << named(run) << ": the scene must let it succeed: " << out.dump();
            sent = scene.commandsSent();
        }
        for (const std::uint8_t missed : std::set<std::uint8_t>(sent.begin(), sent.end())) {
            if (missed == kBoot) continue;
            SCOPED_TRACE(named(run) + ", missed reply to command " + std::to_string(missed));
            Scene scene(run.job);
            scene.model().misses[missed] = 1;
            const Json out = norvik::desk::runJob(*job, run.args);
            ++cases;
            const std::vector<std::uint8_t> now = scene.commandsSent();
            bool afterMiss = false;
            for (const std::uint8_t code : now) {
                if (afterMiss) {
                    EXPECT_EQ(kWrites.count(code), 0u) << "command " << static_cast<int>(code) << " after the miss";
                }
                afterMiss = afterMiss || code == missed;
            }
            EXPECT_TRUE(afterMiss) << "the command was not sent";
            if (missed == kSuccessSound && sent.front() != kSuccessSound) {
                // The success sound after an issue or clear: the job's own
                // command was answered, the wristband issued or cleared, and
                // saying otherwise would have it done twice. The sound is
                // only a signal to the desk.
                EXPECT_TRUE(out.value("ok", false)) << out.dump();
                continue;
            }
            EXPECT_FALSE(out.value("ok", true)) << out.dump();
            EXPECT_NE(norvik::desk::exitStatus(out), 0) << out.dump();
            EXPECT_NE(out.value("outcome", std::string()), "done") << out.dump();
        }
    }
    EXPECT_GT(cases, 40);
}

}  // namespace
