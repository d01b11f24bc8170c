// The cause of every export's outcome, as one table: a situation, made with
// the in-process fake or with norvik-encoder-sim over virtual HID (some as a
// second user, who may not open what root made), the export's result (as
// it always was), the cause's code and a word of its text. Then the cause
// as a thread's own.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "NorvikReader.h"
#include "fake_hid.h"
#include "link/reader_link.h"
#include "support/environment.h"
#include "support/reader_seams.h"
#include "support/reports.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/time_zone.h"

#ifndef NORVIK_ENCODER_SIM_PATH
#error "the build must define NORVIK_ENCODER_SIM_PATH"
#endif

namespace {

using namespace norvik;
using namespace norvik::test;

constexpr const char* kLoginVariable = "NORVIK_CARD_LOGIN_CODE";
constexpr const char* kDirVariable = "NORVIK_VIRTUAL_HID_DIR";
constexpr const char* kSimLoginCode = "6A1D3C88";
// The simulator's code with its last digit turned into G, which is not a hex digit. CauseTable
// also checks that neither spelling shows up in a cause's text.
constexpr const char* kMistypedCode = "6A1D3C8G";
// Conventional number of the user nobody; used for the group too.
constexpr uid_t kNobody = 65534;
// Keeps the busy row quick. That row looks for "200 ms" in the text, so change the two together.
constexpr int kShortLockWaitMs = 200;
constexpr time_t kBefore2016 = 1420113600;  // 2015-01-01 12:00 UTC
// The simulator lines spell this number as 00A1C30D and the SetCard rows repeat it as an array, so
// all of them have to change together.
const sim::Word4 kGuestUid{0x00, 0xA1, 0xC3, 0x0D};

// Shared by all rows, so that calls without captures can reach it. The table checks results and
// causes, not what is left in here.
std::uint8_t buffer[64];
char text[64];

enum class Bench { Fake, Simulator };
enum class User { Same, Other };  // Other: the export runs in a process of a second user

// Another process holding the flock of a file until the test ends.
class LockHolder {
public:
    // Returns only once the child has reported on the lock, so the export under test cannot get in
    // first. One pipe carries that report, the other keeps the child waiting until the destructor
    // runs.
    explicit LockHolder(const std::string& path) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(stop_) != 0) ADD_FAILURE() << std::strerror(errno);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(stop_[1]);
            // Opening for reading is enough for flock, and it also works on a directory, which is
            // what the busy row locks.
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            // LOCK_EX without LOCK_NB waits for the lock, so 'y' is written only when it is held.
            const char taken = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &taken, 1);
            char ignored;
            (void)!::read(stop_[0], &ignored, 1);  // until the test closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(stop_[0]);
        // Stays 'n' if the child dies before it writes, because read then meets the end of the
        // pipe and stores nothing.
        char taken = 'n';
        (void)!::read(ready[0], &taken, 1);
        ::close(ready[0]);
        EXPECT_EQ(taken, 'y') << "the other process could not lock " << path;
    }
    // Closing the last write end of stop_ ends the child's read. The child exits, which releases
    // its lock, and waitpid makes sure this has happened before the next test starts.
    ~LockHolder() {
        ::close(stop_[1]);
        ::waitpid(pid_, nullptr, 0);
    }
    // A copy would close the same pipe end and wait for the same child a second time.
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    pid_t pid_ = -1;
    int stop_[2] = {-1, -1};
};

// What an export gave, the cause it left and the outcome read from both.
struct Outcome {
    std::int32_t result = 0;
    std::int32_t cause = -1;
    std::string text;
    std::int32_t kind = -1;
    std::string sentence;
    std::string remedy;
};

Outcome callHere(const std::function<std::int32_t()>& call) {
    Outcome outcome;
    outcome.result = call();
    char words[512] = {};
    outcome.cause = GetLastCause(words, sizeof words);
    outcome.text = words;
    outcome.kind = GetLastOutcome(NORVIK_OUTCOME_SENTENCE, words, sizeof words);
    outcome.sentence = words;
    GetLastOutcome(NORVIK_OUTCOME_REMEDY, words, sizeof words);
    outcome.remedy = words;
    return outcome;
}

// The export in a child process of another user (nobody); without root, the
// same user, to whom the test has refused the files all the same.
Outcome callAsAnotherUser(const std::function<std::int32_t()>& call) {
    int channel[2];
    if (::pipe(channel) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(1);
        const Outcome outcome = callHere(call);
        const std::string line = std::to_string(outcome.result) + " " + std::to_string(outcome.cause) + " " +
                                 std::to_string(outcome.kind) + " " + outcome.text + "\n" + outcome.sentence + "\n" +
                                 outcome.remedy;
        (void)!::write(channel[1], line.data(), line.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string line;
    char chunk[256];
    for (ssize_t got; (got = ::read(channel[0], chunk, sizeof chunk)) > 0;) line.append(chunk, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second user's process failed";
    Outcome outcome;
    std::istringstream fields(line);
    fields >> outcome.result >> outcome.cause >> outcome.kind;
    fields.get();
    std::getline(fields, outcome.text);
    std::getline(fields, outcome.sentence);
    std::getline(fields, outcome.remedy);
    return outcome;
}

// The encoder of one situation: the fake, or the simulator in a directory
// of its own.
class Scene {
public:
    explicit Scene(Bench bench) {
        if (bench == Bench::Fake) {
            fake_ = std::make_unique<FakeHidScope>();
            return;
        }
        setEnvironment(kLoginVariable, kSimLoginCode);
        sim_ = std::make_unique<EncoderSim>(NORVIK_ENCODER_SIM_PATH);
        EXPECT_TRUE(sim_->start(dir_.path()));
        setEnvironment(kDirVariable, dir_.path().c_str());
    }
    ~Scene() {
        CloseReader();
        ::chmod(dir_.path().c_str(), 0700);
        if (!sim_) return;
        unsetEnvironment(kDirVariable);
        unsetEnvironment(kLoginVariable);
        sim_->stop();
        resetLink();
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    FakeHid& hid() { return fake_->hid; }
    // The fake encoder at interface 0, attached on first use.
    FakeDevice& encoder() {
        if (encoder_ == nullptr) encoder_ = &fake_->hid.attach(0);
        return *encoder_;
    }
    void placeGuest() { encoder().model.place(sim::Wristband::of(sim::WristbandKind::Guest, kGuestUid)); }
    void sim(const std::string& line) {
        const std::string answer = sim_->command(line);
        EXPECT_EQ(answer.rfind("ok", 0), 0u) << line << ": " << answer;
    }
    const TempDir& dir() const { return dir_; }
    std::string socketPath() const { return sim_->socketPath(); }
    void freezeClockAt(time_t when) {
        zone_ = std::make_unique<TimeZoneScope>("UTC0");
        zone_->freezeAt(when);
    }
    void holdLockOf(const std::string& path) {
        setLockWait(kShortLockWaitMs);
        holder_ = std::make_unique<LockHolder>(path);
    }

private:
    // Declared first and so destroyed last: the lock holder, the clock, the simulator and the fake
    // are gone before their directory is.
    TempDir dir_;
    std::unique_ptr<FakeHidScope> fake_;
    FakeDevice* encoder_ = nullptr;
    std::unique_ptr<EncoderSim> sim_;
    std::unique_ptr<TimeZoneScope> zone_;
    std::unique_ptr<LockHolder> holder_;
};

struct Situation {
    const char* name;
    Bench bench;
    std::function<void(Scene&)> arrange;
    std::function<std::int32_t()> call;
    std::int32_t result;  // as the export always gave it
    std::int32_t cause;
    const char* word;  // in the cause's text
    std::int32_t outcome;  // read from the result and the cause
    const char* said;      // in the outcome's sentence
    User user = User::Same;
};

// Makes a failed row print its name instead of the raw bytes of the struct.
void PrintTo(const Situation& s, std::ostream* os) { *os << s.name; }

// The two reads differ in their first step. This one sends command 0x29 straight away; the other
// must pass the card login first, so it suits the rows about the login.
std::int32_t fastRead() { return FastReadRFID(buffer); }
std::int32_t readWithLogin() { return ReadRFID(buffer); }

std::int32_t NORVIK_CALL answerNo(const char*, const char*) { return 7; }

std::vector<Situation> situations() {
    using F = Bench;
    const auto noop = [](Scene&) {};
    const auto empty = [](Scene& s) { s.encoder(); };  // nothing on the encoder
    const auto guest = [](Scene& s) { s.placeGuest(); };
    return {
        // Made with the in-process fake.
        {"Success", F::Fake, guest, fastRead, 0, NORVIK_CAUSE_NONE, "done", NORVIK_OUTCOME_DONE, "done"},
        {"NoEncoderAmongThreeOthers", F::Fake,
         [](Scene& s) {
             for (int i = 0; i < 3; ++i) s.hid().attach(i).vendorId = static_cast<std::uint16_t>(0x1000 + i);
         },
         fastRead, 1, NORVIK_CAUSE_NO_ENCODER, "looked at 3 HID interfaces", NORVIK_OUTCOME_NO_ENCODER, "no encoder found"},
        {"NoEncoderPathNotDelivered", F::Fake,
         [](Scene& s) {
             s.hid().attach(0).vendorId = 0x1000;
             s.hid().detailFailsAt(1);
             s.hid().attach(2);  // the encoder, past the end of the walk
         },
         fastRead, 1, NORVIK_CAUSE_NO_ENCODER,
         "looked at 1 HID interface; the system did not deliver the path of interface 1, which ended the search", NORVIK_OUTCOME_NO_ENCODER, "no encoder found"},
        {"NoEncoderOpenReaderReversed", F::Fake, noop, [] { return OpenReader(0); }, 0, NORVIK_CAUSE_NO_ENCODER,
         "no HID interfaces", NORVIK_OUTCOME_NO_ENCODER, "no encoder found"},
        {"EncoderOfAnotherReportLength", F::Fake, [](Scene& s) { s.encoder().inputReportSize = 64; }, fastRead, 1,
         NORVIK_CAUSE_NO_ENCODER, "64-byte input reports", NORVIK_OUTCOME_NO_ENCODER, "no encoder found"},
        {"EncoderThatCannotBeOpened", F::Fake, [](Scene& s) { s.encoder().openable = false; }, fastRead, 1,
         NORVIK_CAUSE_OPEN_FAILED, "permission denied on 0 (owner root, group root, mode 0600)", NORVIK_OUTCOME_NO_ENCODER, "could not be opened"},
        {"FailedWrite", F::Fake, [](Scene& s) { s.encoder().writeFails = true; }, fastRead, 2,
         NORVIK_CAUSE_WRITE_FAILED, "input/output error", NORVIK_OUTCOME_LINK, "could not be sent"},
        {"FailedWriteStatusFirst", F::Fake, [](Scene& s) { s.encoder().writeFails = true; },
         [] { return ClearFitCard(); }, 257, NORVIK_CAUSE_WRITE_FAILED, "command 0x97 could not be sent", NORVIK_OUTCOME_LINK, "could not be sent"},
        {"Silent", F::Fake, [](Scene& s) { s.encoder().model.silent = true; }, fastRead, 2, NORVIK_CAUSE_NO_REPLY,
         "no reply from the encoder within 2 s to command 0x29", NORVIK_OUTCOME_LINK, "no reply from the encoder within 2 s"},
        {"SilentButResultZero", F::Fake, [](Scene& s) { s.encoder().model.silent = true; },
         [] { return GetReaderVersion(buffer); }, 0, NORVIK_CAUSE_NO_REPLY, "no reply", NORVIK_OUTCOME_LINK, "no reply from the encoder within 2 s"},
        {"VanishedMidExchange", F::Fake, [](Scene& s) { s.encoder().unplugAfterWrites = 1; },
         [] { return GetOptSpeed(buffer); }, 255, NORVIK_CAUSE_DISCONNECTED, "no such device", NORVIK_OUTCOME_LINK, "disconnected during the job"},
        {"WrongEcho", F::Fake, [](Scene& s) { s.encoder().script.push_back(reply(0xB5, 0)); },
         [] { return WRITE_HWEEPROM(7, 1); }, 2, NORVIK_CAUSE_WRONG_ECHO,
         "sent command 0x58, received the reply to command 0xB5", NORVIK_OUTCOME_LINK, "did not match the command"},
        {"RefusedNothingOnTheEncoder", F::Fake, empty, fastRead, 3, NORVIK_CAUSE_REFUSED,
         "status 1: no wristband on the encoder", NORVIK_OUTCOME_NO_WRISTBAND, "no wristband on the encoder (status 1)"},
        {"RefusedLockerStillSet", F::Fake,
         [](Scene& s) {
             sim::Wristband band = sim::Wristband::of(sim::WristbandKind::Guest, kGuestUid);
             band.blocks[sim::kLockerBlock] = {'0', '0', '1', '7'};
             s.encoder().model.place(band);
         },
         [] { return ClearCardExt(buffer); }, 6, NORVIK_CAUSE_REFUSED, "still carries a locker number", NORVIK_OUTCOME_LOCKER_SET, "still carries a locker number (status 4)"},
        {"RefusedWrongKind", F::Fake,
         [](Scene& s) { s.encoder().model.place(sim::Wristband::of(sim::WristbandKind::Fitness, kGuestUid)); },
         [] { return ClearCard(buffer); }, 8, NORVIK_CAUSE_REFUSED, "status 6: the wristband is not of the kind this job needs", NORVIK_OUTCOME_WRONG_KIND, "not a guest wristband (status 6)"},
        {"RefusedNotAFitnessWristband", F::Fake, guest,
         [] {
             std::uint8_t uid[4] = {0x00, 0xA1, 0xC3, 0x0D};
             return SetFitCard(uid);
         },
         8, NORVIK_CAUSE_REFUSED, "status 6", NORVIK_OUTCOME_WRONG_KIND, "not a fitness wristband (status 6)"},
        {"RefusedClockAfterTheQuestion", F::Fake,
         [](Scene& s) {
             s.placeGuest();
             s.encoder().model.clockOffsetSeconds = 3600;
             SetQuestionHandler(answerNo);
         },
         [] {
             std::uint8_t uid[4] = {0x00, 0xA1, 0xC3, 0x0D};
             const std::int32_t result = SetCard(uid);
             SetQuestionHandler(nullptr);
             return result;
         },
         7, NORVIK_CAUSE_REFUSED, "PC's clock wrong; the clock question was shown", NORVIK_OUTCOME_CLOCK, "judged the PC's clock wrong (status 5)"},
        {"RefusedStrictWithItsOwnResult", F::Fake,
         [](Scene& s) { s.encoder().script.push_back(reply(0xB4, 9)); }, [] { return EraseFlashPage(0); }, 2,
         NORVIK_CAUSE_REFUSED, "refused command 0xB4 with status 9", NORVIK_OUTCOME_REFUSED, "the encoder refused (status 9)"},
        {"LoginRefused", F::Fake,
         [](Scene& s) {
             s.placeGuest();
             s.encoder().model.loginCode = sim::Word4{1, 2, 3, 4};
         },
         readWithLogin, 2, NORVIK_CAUSE_LOGIN_REFUSED, "card login (status 2)", NORVIK_OUTCOME_LINK, "the card login was refused"},
        {"LoginRefusedNothingOnTheEncoder", F::Fake, empty, readWithLogin, 2, NORVIK_CAUSE_LOGIN_REFUSED,
         "card login with status 1: no wristband", NORVIK_OUTCOME_NO_WRISTBAND, "no wristband on the encoder (status 1)"},
        {"NoLoginCode", F::Fake, [](Scene&) { unsetEnvironment(kLoginVariable); }, readWithLogin, 2,
         NORVIK_CAUSE_NO_LOGIN_CODE, "no card-login code is configured (NORVIK_CARD_LOGIN_CODE, ", NORVIK_OUTCOME_LINK, "no card-login code is configured"},
        {"MistypedLoginCode", F::Fake,
         [](Scene& s) {
             s.placeGuest();
             setEnvironment(kLoginVariable, kMistypedCode);
         },
         [] { return GetLocker(buffer); }, 2, NORVIK_CAUSE_NO_LOGIN_CODE, "is set, but not to 8 hex digits", NORVIK_OUTCOME_LINK, "no card-login code is configured"},
        {"NullBuffer", F::Fake, guest, [] { return FastReadRFID(nullptr); }, -1, NORVIK_CAUSE_BAD_ARGUMENT,
         "null buffer", NORVIK_OUTCOME_BAD_ARGUMENT, "nothing was sent"},
        {"NullTextOfATwin", F::Fake, guest, [] { return pbSetCard(nullptr); }, -1, NORVIK_CAUSE_BAD_ARGUMENT,
         "null buffer", NORVIK_OUTCOME_BAD_ARGUMENT, "nothing was sent"},
        {"TestFunc", F::Fake, noop, [] { return TestFunc(buffer); }, 0, NORVIK_CAUSE_NONE, "done", NORVIK_OUTCOME_DONE, "done"},
        {"AlteredCheckoutCode", F::Fake, noop,
         [] {
             std::uint8_t code[26] = {1};
             std::uint8_t decoded[10];
             return DecodeQrCode(code, decoded);
         },
         1, NORVIK_CAUSE_BAD_DATA, "check byte differs", NORVIK_OUTCOME_CHECK_BYTE, "the text was altered"},
        {"PcClockBefore2016", F::Fake,
         [](Scene& s) {
             s.encoder();
             s.freezeClockAt(kBefore2016);
         },
         [] { return GetRTC(buffer); }, 2, NORVIK_CAUSE_BAD_DATA, "the year 2015", NORVIK_OUTCOME_CLOCK, "a year before 2016"},
        {"UnreadableHandNumber", F::Fake,
         [](Scene& s) {
             sim::Wristband band = sim::Wristband::of(sim::WristbandKind::Guest, kGuestUid);
             band.handId = {0x08, 0x5A, 0x02, 0x08 ^ 0x5A ^ 0x02};
             s.encoder().model.place(band);
         },
         [] { return pbBulidQrCodeStr(text); }, 0, NORVIK_CAUSE_BAD_DATA, "085A", NORVIK_OUTCOME_BAD_DATA, "hand-number record is not four decimal digits"},
        {"CheckoutWithoutLoginCode", F::Fake,
         [](Scene& s) {
             s.placeGuest();
             unsetEnvironment(kLoginVariable);
         },
         [] { return pbBulidQrCodeStr2(text); }, 2, NORVIK_CAUSE_NO_LOGIN_CODE,
         "the hand number could not be read: no card-login code", NORVIK_OUTCOME_LINK, "the wristband's hand number could not be read: no card-login code"},
        {"CheckoutWithASilentIdentity", F::Fake,
         [](Scene& s) {
             s.placeGuest();
             s.encoder().model.silent = true;
         },
         [] { return BulidQrCode2(17, buffer); }, 0, NORVIK_CAUSE_NO_REPLY, "agent code FFFF", NORVIK_OUTCOME_LINK, "the encoder's agent code could not be read: no reply"},
        {"SuccessWhoseSoundFails", F::Fake,
         [](Scene& s) {
             s.encoder().script = {reply(0x7A, 0), reply(0x91, 0, {0x0D, 0xC3, 0xA1, 0x00})};
             s.encoder().model.silent = true;
         },
         [] {
             std::uint8_t uid[4] = {0x00, 0xA1, 0xC3, 0x0D};
             return SetCard(uid);
         },
         0, NORVIK_CAUSE_NONE, "done, but the success sound failed: no reply", NORVIK_OUTCOME_DONE, "done"},
        {"PasswordUnreadAfterTheClear", F::Fake,
         [](Scene& s) {
             s.encoder().script = {reply(0x7A, 0), reply(0x8E, 0), reply(0x71, 3)};
         },
         [] { return ClearCardGetPWD(buffer); }, 21, NORVIK_CAUSE_REFUSED,
         "cleared, but its password could not be read: the encoder refused command 0x71 with status 3", NORVIK_OUTCOME_PASSWORD_UNREAD, "could not be read: the wristband needs a card login first (status 3)"},

        // Made with the simulator over virtual HID.
        {"SimSuccess", F::Simulator, [](Scene& s) { s.sim("place guest 00A1C30D"); }, readWithLogin, 0,
         NORVIK_CAUSE_NONE, "done", NORVIK_OUTCOME_DONE, "done"},
        {"SimUnplugged", F::Simulator, [](Scene& s) { s.sim("unplug"); }, fastRead, 1, NORVIK_CAUSE_NO_ENCODER,
         "no HID interfaces in /tmp/", NORVIK_OUTCOME_NO_ENCODER, "no encoder found"},
        {"SimSocketOfAnotherUser", F::Simulator,
         [](Scene& s) {
             ::chmod(s.dir().path().c_str(), 0755);
             ::chmod(s.socketPath().c_str(), 0);
         },
         fastRead, 1, NORVIK_CAUSE_OPEN_FAILED, "cannot be opened: permission denied on /tmp/", NORVIK_OUTCOME_NO_ENCODER, "could not be opened", User::Other},
        {"SimDirectoryOfAnotherUser", F::Simulator, [](Scene& s) { ::chmod(s.dir().path().c_str(), 0); }, fastRead,
         1, NORVIK_CAUSE_OPEN_FAILED, "cannot be listed: permission denied on /tmp/", NORVIK_OUTCOME_NO_ENCODER, "could not be opened", User::Other},
        {"SimHeldByAnotherProcess", F::Simulator, [](Scene& s) { s.holdLockOf(s.dir().path()); }, fastRead, 1,
         NORVIK_CAUSE_ENCODER_BUSY, "in use by another program: it stayed locked for 200 ms", NORVIK_OUTCOME_NO_ENCODER, "held by another program"},
        {"SimSilent", F::Simulator, [](Scene& s) { s.sim("silent"); }, [] { return RDSound(1); }, 255,
         NORVIK_CAUSE_NO_REPLY, "no reply from the encoder within 2 s to command 0x6F", NORVIK_OUTCOME_LINK, "no reply from the encoder"},
        {"SimWrongEcho", F::Simulator, [](Scene& s) { s.sim("wrong-echo on"); }, [] { return WRITE_HWEEPROM(7, 1); },
         2, NORVIK_CAUSE_WRONG_ECHO, "sent command 0x58", NORVIK_OUTCOME_LINK, "did not match"},
        {"SimRefused", F::Simulator, [](Scene& s) { s.sim("refuse 57 9"); },
         [] { return READ_HWEEPROM(7, buffer); }, 11, NORVIK_CAUSE_REFUSED, "refused command 0x57 with status 9", NORVIK_OUTCOME_REFUSED, "the encoder refused (status 9)"},
        {"SimLoginRefused", F::Simulator,
         [](Scene& s) {
             s.sim("place guest 00A1C30D");
             s.sim("login-code 11111111");
         },
         readWithLogin, 2, NORVIK_CAUSE_LOGIN_REFUSED, "refused the card login", NORVIK_OUTCOME_LINK, "the card login was refused"},
        {"SimNoLoginCode", F::Simulator, [](Scene&) { unsetEnvironment(kLoginVariable); }, readWithLogin, 2,
         NORVIK_CAUSE_NO_LOGIN_CODE, "NORVIK_CARD_LOGIN_CODE", NORVIK_OUTCOME_LINK, "no card-login code is configured"},
    };
}

class CauseTable : public ::testing::TestWithParam<Situation> {};

TEST_P(CauseTable, ResultAsAlwaysItsCauseAndItsOutcome) {
    const Situation& s = GetParam();
    Scene scene(s.bench);
    s.arrange(scene);
    const Outcome outcome = s.user == User::Other ? callAsAnotherUser(s.call) : callHere(s.call);
    EXPECT_EQ(outcome.result, s.result);
    EXPECT_EQ(outcome.cause, s.cause) << outcome.text;
    EXPECT_NE(outcome.text.find(s.word), std::string::npos) << outcome.text;
    EXPECT_EQ(outcome.text.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(outcome.kind, s.outcome) << outcome.sentence;
    EXPECT_NE(outcome.sentence.find(s.said), std::string::npos) << outcome.sentence;
    // A remedy for every failure, none for success.
    EXPECT_EQ(outcome.remedy.empty(), s.outcome == NORVIK_OUTCOME_DONE) << outcome.remedy;
    for (const char* secret : {kTestLoginCode, kSimLoginCode, kMistypedCode})
        EXPECT_EQ(outcome.text.find(secret), std::string::npos) << "the card-login code in: " << outcome.text;
}

// The row's name becomes part of the test's name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Situations, CauseTable, ::testing::ValuesIn(situations()),
                         [](const auto& row) { return std::string(row.param.name); });

class CauseTest : public ::testing::Test {
protected:
    FakeHidScope scope;
    FakeDevice& encoder = scope.hid.attach(0);
};

// The texts are always terminated and cut safely; the calls that have no
// outcome of their own leave the cause and the outcome alone.
TEST_F(CauseTest, TextIsCutToTheBufferAndSettingsLeaveTheCause) {
    encoder.model.silent = true;
    ASSERT_EQ(FastReadRFID(buffer), 2);
    char full[512];
    ASSERT_EQ(GetLastCause(full, sizeof full), NORVIK_CAUSE_NO_REPLY);

    char small[8];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(GetLastCause(small, sizeof small), NORVIK_CAUSE_NO_REPLY);
    EXPECT_EQ(std::string(small), std::string(full, 7));
    char untouched = 'x';
    EXPECT_EQ(GetLastCause(&untouched, 0), NORVIK_CAUSE_NO_REPLY);
    EXPECT_EQ(untouched, 'x');
    EXPECT_EQ(GetLastCause(nullptr, 16), NORVIK_RESULT_BAD_ARGUMENT);

    // The outcome's texts alike; reading it leaves both alone.
    char word[5];
    EXPECT_EQ(GetLastOutcome(NORVIK_OUTCOME_WORD, word, sizeof word), NORVIK_OUTCOME_LINK);
    EXPECT_STREQ(word, "link");
    char cut[4];
    EXPECT_EQ(GetLastOutcome(NORVIK_OUTCOME_SENTENCE, cut, sizeof cut), NORVIK_OUTCOME_LINK);
    EXPECT_STREQ(cut, "no ");
    EXPECT_EQ(GetLastOutcome(NORVIK_OUTCOME_REMEDY, &untouched, 0), NORVIK_OUTCOME_LINK);
    EXPECT_EQ(untouched, 'x');
    EXPECT_EQ(GetLastOutcome(NORVIK_OUTCOME_WORD, nullptr, 16), NORVIK_RESULT_BAD_ARGUMENT);
    EXPECT_EQ(GetLastOutcome(3, word, sizeof word), NORVIK_RESULT_BAD_ARGUMENT);
    EXPECT_EQ(GetLastOutcome(-1, word, sizeof word), NORVIK_RESULT_BAD_ARGUMENT);

    SetTraceHandler(nullptr);
    SetQuestionHandler(nullptr);
    CloseReader();
    char after[512];
    EXPECT_EQ(GetLastCause(after, sizeof after), NORVIK_CAUSE_NO_REPLY);
    EXPECT_STREQ(after, full);
    EXPECT_EQ(GetLastOutcome(NORVIK_OUTCOME_WORD, word, sizeof word), NORVIK_OUTCOME_LINK);
}

// Each thread reads the cause of its own last export, whatever another
// thread did since.
TEST_F(CauseTest, EachThreadKeepsItsOwn) {
    encoder.model.place(sim::Wristband::of(sim::WristbandKind::Guest, kGuestUid));
    std::promise<void> firstDone;
    std::promise<void> secondDone;
    std::future<void> secondFinished = secondDone.get_future();
    std::int32_t firstCause = -1;
    std::int32_t secondCause = -1;
    std::int32_t firstOutcome = -1;
    std::int32_t secondOutcome = -1;

    std::thread first([&] {
        EXPECT_EQ(FastReadRFID(nullptr), -1);
        firstDone.set_value();
        secondFinished.wait();
        char words[512];
        firstCause = GetLastCause(words, sizeof words);
        firstOutcome = GetLastOutcome(NORVIK_OUTCOME_WORD, words, sizeof words);
    });
    std::thread second([&, started = firstDone.get_future()]() mutable {
        started.wait();
        std::uint8_t uid[4];
        EXPECT_EQ(FastReadRFID(uid), 0);
        char words[512];
        secondCause = GetLastCause(words, sizeof words);
        secondOutcome = GetLastOutcome(NORVIK_OUTCOME_WORD, words, sizeof words);
        secondDone.set_value();
    });
    first.join();
    second.join();
    EXPECT_EQ(firstCause, NORVIK_CAUSE_BAD_ARGUMENT);
    EXPECT_EQ(secondCause, NORVIK_CAUSE_NONE);
    EXPECT_EQ(firstOutcome, NORVIK_OUTCOME_BAD_ARGUMENT);
    EXPECT_EQ(secondOutcome, NORVIK_OUTCOME_DONE);
}

}  // namespace
