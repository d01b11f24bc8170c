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
    kUnknownCommand = 0x10,
};

// Blocks with a fixed use on the wristband.
constexpr std::uint8_t kProxyBlock = 0;
constexpr std::uint8_t kValidityBlock = 3;
constexpr std::uint8_t kLockerBlock = 12;
constexpr std::uint8_t kVipRoomBlock = 13;

enum class WristbandKind { Guest, Fitness, Card };

// A wristband (or card) lying on the encoder. Its number is kept in CardUid
// order: uid[0] is the first pair of its eight hex digits.
struct Wristband {
    Word4 uid{};
    WristbandKind kind = WristbandKind::Guest;
    std::map<std::uint8_t, Word4> blocks;  // absent blocks read as zeros
    Word4 trace{};                          // command 0x63
    Word4 key{};                            // commands 0x67 and 0x6C
    std::array<std::uint8_t, 5> em4100{};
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

    // Sound requests received, oldest first.
    std::vector<std::uint8_t> sounds;

    // The card-login code the encoder accepts.
    Word4 loginCode{};

    // The scene: what lies on the antenna, and transport faults.
    std::optional<Wristband> card;
    void place(const Wristband& wristband);
    void removeCard();
    bool silent = false;     // answers nothing
    bool wrongEcho = false;  // answers with another command code in byte 1

    bool loggedIn() const { return loggedIn_; }

private:
    using Handler = std::uint8_t (EncoderModel::*)(const Report& command, Report& reply);
    static const std::map<std::uint8_t, Handler>& handlers();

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
    std::uint8_t readTrace(const Report& c, Report& r);
    std::uint8_t readKey(const Report& c, Report& r);
    std::uint8_t writeKey(const Report& c, Report& r);

    // Card commands that the library always sends after a login.
    std::uint8_t needsLogin() const;

    Clock clock_;
    Random random_;
    bool loggedIn_ = false;
};

}  // namespace norvik::sim
