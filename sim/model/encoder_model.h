// Firmware model of the wristband encoder: a function from a 20-byte command
// and the encoder's state to an optional 20-byte reply. It knows nothing of
// sockets or threads; the in-process test transport and norvik-encoder-sim
// put their transports around it. Clock and random source can be fixed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norvik::sim {

using Report = std::array<std::uint8_t, 20>;
using Word4 = std::array<std::uint8_t, 4>;

// Status bytes the model answers with. 4, 5 and 6 carry fixed meanings for
// the library; the others are this firmware's own choices.
enum Status : std::uint8_t {
    kDone = 0,
    kNoCard = 1,          // nothing lies on the antenna
    kLoginRefused = 2,    // wrong card-login code
    kNotLoggedIn = 3,     // a card command without a successful login first
    kLockerNotEmpty = 4,  // extended clear while the locker block is set
    kClockRejected = 5,   // issue time stamp too far from the encoder's clock
    kWrongKind = 6,       // wristband of the wrong kind for this issue or clear
    kWrongNumber = 7,     // the number sent is not the one on the antenna
    kUnknownCommand = 0x10,
};

// An issue is refused when its time stamp and the encoder's clock differ by
// more than this.
constexpr std::int64_t kClockToleranceSeconds = 300;

// Blocks with a fixed use on the wristband.
constexpr std::uint8_t kProxyBlock = 0;
constexpr std::uint8_t kValidityBlock = 3;
constexpr std::uint8_t kLockerBlock = 12;
constexpr std::uint8_t kVipRoomBlock = 13;

// What lies on the antenna: a guest or fitness wristband, or one of the
// installation's special cards (the type byte of its hand-type record).
enum class WristbandKind : std::uint8_t {
    Guest = 0x00,
    Fitness = 0x01,
    IssueCard = 0x45,
    ClearCard = 0x42,
    ReplacementCard = 0x52,
    ServiceCard = 0x80,
    ManagerCard = 0x90,
    SettingCard = 0xA0,
    Card = ServiceCard,
};

// A wristband (or card) lying on the encoder. Its number is kept in CardUid
// order: uid[0] is the first pair of its eight hex digits; the wire carries
// it reversed.
struct Wristband {
    Word4 uid{};
    WristbandKind kind = WristbandKind::Guest;
    bool issued = false;
    std::uint32_t issueTime = 0;  // seconds since 1970 at the last issue
    Word4 password{'0', '0', '0', '0'};  // shoe cabinet; new at every issue
    std::map<std::uint8_t, Word4> blocks;  // absent blocks read as zeros
    Word4 handId{};                         // commands 0x65 and 0x6A
    Word4 handType{};                       // commands 0x66 and 0x6B
    std::array<std::uint8_t, 5> em4100{};   // commands 0x62 and 0x8D
    Word4 trace{};                          // command 0x63
    Word4 key{};                            // commands 0x67 and 0x6C
    Word4 lockerCode{};                     // command 0x92
    Word4 fitnessLocker{};                  // inner code of the locker taken, CardUid order
    std::array<std::uint8_t, 8> serviceData{};  // command 0x73

    // A wristband of a kind, with the hand-type record that kind carries.
    static Wristband of(WristbandKind kind, const Word4& uid, std::uint16_t customerCode = 0x01A0);
    Word4 block(std::uint8_t number) const;
};

class EncoderModel {
public:
    using Clock = std::function<std::int64_t()>;   // seconds since 1970, UTC
    using Random = std::function<std::uint32_t()>;

    EncoderModel();
    EncoderModel(Clock clock, Random random);

    // One command in, at most one reply out (none while silent, and none
    // for the boot command).
    std::optional<Report> handle(const Report& command);

    // Identity (reply bytes 3..19 of command 0x56).
    std::array<std::uint8_t, 17> identity{};
    void setVersionText(const std::string& four);
    void setCustomerCode(std::uint16_t code);
    void setAgentCode(std::uint16_t code);

    // Configuration words and flash (erased flash reads 0xFF; a write can
    // only clear bits, as on the real part).
    std::map<std::uint16_t, std::uint16_t> words;
    std::vector<std::uint8_t> flash;

    // The encoder's clock runs at the host's pace from an offset.
    std::int64_t clockOffsetSeconds = 0;
    std::uint32_t clockNow() const;

    // The last kKeptSounds sound requests, oldest first, and how many of each
    // pattern came in all: a long run keeps a bounded record.
    static constexpr std::size_t kKeptSounds = 32;
    std::vector<std::uint8_t> sounds;
    std::map<std::uint8_t, std::uint64_t> soundTotals;

    // The card-login code the encoder accepts; with none it refuses every login.
    std::optional<Word4> loginCode;

    // The scene: what lies on the antenna, and transport faults.
    std::optional<Wristband> card;
    void place(const Wristband& wristband);
    void removeCard();
    bool silent = false;     // answers nothing
    bool wrongEcho = false;  // answers with another command code in byte 1
    // Commands refused with a given status, whatever the state.
    std::map<std::uint8_t, std::uint8_t> refusals;
    // Commands left unanswered, by code: how many of the next ones with that
    // code go unanswered (and not carried out), as while silent.
    std::map<std::uint8_t, int> misses;

    std::uint16_t customerCode() const { return static_cast<std::uint16_t>(identity[7] << 8 | identity[8]); }

private:
    using Handler = std::uint8_t (EncoderModel::*)(const Report& command, Report& reply);
    static const std::map<std::uint8_t, Handler>& handlers();

    // Commands that read or write one 4-byte record of the wristband, one
    // table row each (in encoder_model.cpp).
    struct FieldCommand;
    static const FieldCommand* fieldCommand(std::uint8_t code);
    std::uint8_t accessField(const FieldCommand& row, const Report& c, Report& r);

    std::uint8_t identityReply(const Report& c, Report& r);
    std::uint8_t readWord(const Report& c, Report& r);
    std::uint8_t writeWord(const Report& c, Report& r);
    std::uint8_t eraseFlash(const Report& c, Report& r);
    std::uint8_t readFlash(const Report& c, Report& r);
    std::uint8_t writeFlash(const Report& c, Report& r);
    std::uint8_t readClock(const Report& c, Report& r);
    std::uint8_t sound(const Report& c, Report& r);
    std::uint8_t login(const Report& c, Report& r);
    std::uint8_t readBlock(const Report& c, Report& r);
    std::uint8_t writeBlock(const Report& c, Report& r);
    std::uint8_t readEm4100(const Report& c, Report& r);
    std::uint8_t writeEm4100(const Report& c, Report& r);
    std::uint8_t issueGuest(const Report& c, Report& r);
    std::uint8_t fastIssueGuest(const Report& c, Report& r);
    std::uint8_t issueWithPassword(const Report& c, Report& r);
    std::uint8_t issueWithValidity(const Report& c, Report& r);
    std::uint8_t clearGuest(const Report& c, Report& r);
    std::uint8_t clearGuestIfNoLocker(const Report& c, Report& r);
    std::uint8_t cloneServiceCard(const Report& c, Report& r);
    std::uint8_t issueFitness(const Report& c, Report& r);
    std::uint8_t clearFitness(const Report& c, Report& r);
    std::uint8_t readFitnessLocker(const Report& c, Report& r);

    // Shared steps of the issue and clear commands.
    std::uint8_t checkIssue(const Report& c, std::size_t numberAt, WristbandKind kind,
                            std::optional<std::uint32_t> stamp) const;
    bool clockAccepts(std::uint32_t stamp) const;
    std::uint8_t issue(Report& r);
    std::uint8_t clear(WristbandKind kind, Report& r);
    Word4 randomPassword();

    // Card commands that the library always sends after a login, and those
    // that only need something on the antenna.
    std::uint8_t needsLogin() const;
    std::uint8_t needsCard() const { return card ? kDone : kNoCard; }

    Clock clock_;
    Random random_;
    bool loggedIn_ = false;
};

}  // namespace norvik::sim
