/*
 * Turns one command report into at most one reply: handle passes it through silence, counted
 * misses, the restart code and forced refusals, then to the one-record table or the handler map. A
 * handler takes its arguments from the command, fills reply bytes after byte 2 and returns the
 * status that handle puts in byte 2. Card handlers first check for a card or a login and only then
 * touch card. Issue commands go on through checkIssue before they change anything, so a refused
 * one leaves the wristband as it was. The login lasts until a restart, a new login attempt or a
 * change of card.
 */
#include "encoder_model.h"

#include <algorithm>
#include <chrono>
#include <random>

namespace norvik::sim {
namespace {

constexpr std::uint8_t kReportId = 1;
constexpr std::size_t kFlashSize = 0x10000;
constexpr std::size_t kFlashPage = 0x100;
constexpr std::size_t kFlashRead = 16;

std::int64_t systemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One engine serves the whole process, seeded at the first call; models built without their own
// random source share it.
std::uint32_t systemRandom() {
    static std::mt19937 engine{std::random_device{}()};
    return static_cast<std::uint32_t>(engine());
}

std::uint16_t word16(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>(high << 8 | low);
}

void put4(Report& r, const Word4& w) {
    for (std::size_t i = 0; i < w.size(); ++i) r[3 + i] = w[i];
}

Word4 get4(const Report& c, std::size_t at) {
    return Word4{c[at], c[at + 1], c[at + 2], c[at + 3]};
}

// A wristband number travels reversed: wire byte 0 is CardUid byte 3.
Word4 uidFromWire(const Report& c, std::size_t at) {
    // Number 00A1C30D arrives as 0D C3 A1 00, so c[at + 3] = 00 becomes the first byte here.
    return Word4{c[at + 3], c[at + 2], c[at + 1], c[at]};
}

// The inverse of uidFromWire, fixed at reply byte 3; it also serves the other records that travel
// reversed.
void putUid(Report& r, const Word4& uid) {
    for (std::size_t i = 0; i < uid.size(); ++i) r[3 + i] = uid[3 - i];
}

std::uint32_t bigEndian32(const Report& c, std::size_t at) {
    // The casts come before the shifts because a byte of 0x80 or more, promoted to a signed int,
    // would reach the sign bit when shifted by 24.
    return static_cast<std::uint32_t>(c[at]) << 24 | static_cast<std::uint32_t>(c[at + 1]) << 16 |
           static_cast<std::uint32_t>(c[at + 2]) << 8 | c[at + 3];
}

Word4 bigEndianWord(std::uint32_t value) {
    return Word4{static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                 static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// A locker block holding four zero bytes or four spaces is empty.
bool lockerEmpty(const Word4& block) {
    // A mixture of zeros and spaces counts as occupied.
    return block == Word4{} || block == Word4{' ', ' ', ' ', ' '};
}

constexpr std::uint32_t kSecondsPerHour = 3600;
// 24 bits of minutes wrap after 16777216 minutes, about 32 years, so such values can only be
// compared modulo this range.
constexpr std::uint32_t kMinutesMask = 0xFFFFFF;

}  // namespace

Wristband Wristband::of(WristbandKind kind, const Word4& uid, std::uint16_t customerCode) {
    Wristband band;
    band.uid = uid;
    band.kind = kind;
    // Guest and Fitness both get type byte 0; only kind tells them apart.
    const bool special = kind != WristbandKind::Guest && kind != WristbandKind::Fitness;
    const auto high = static_cast<std::uint8_t>(customerCode >> 8);
    const auto low = static_cast<std::uint8_t>(customerCode & 0xFF);
    const auto type = static_cast<std::uint8_t>(special ? static_cast<std::uint8_t>(kind) : 0);
    // The last byte is the XOR of the first three: code 0x01A0 gives 01 A0 00 A1 for a guest and
    // 01 A0 80 21 for a service card.
    band.handType = Word4{high, low, type, static_cast<std::uint8_t>(high ^ low ^ type)};
    // Block 0 holds the number in wire order, the reverse of uid.
    band.blocks[kProxyBlock] = Word4{uid[3], uid[2], uid[1], uid[0]};
    return band;
}

Word4 Wristband::block(std::uint8_t number) const {
    // find, unlike operator[], adds no entry, so reading an absent block leaves the map unchanged.
    const auto found = blocks.find(number);
    return found == blocks.end() ? Word4{} : found->second;
}

EncoderModel::EncoderModel() : EncoderModel(systemSeconds, systemRandom) {}

// Both functions must hold a target, since an empty std::function throws when called. Flash starts
// fully erased.
EncoderModel::EncoderModel(Clock clock, Random random)
    : flash(kFlashSize, 0xFF), clock_(std::move(clock)),
      random_(std::move(random)) {
    identity[0] = 0x01;
    setVersionText("V2.1");
    setCustomerCode(0x01A0);
    setAgentCode(0x0001);
    words[7] = 0x0003;
}

// Fills identity bytes 1 to 4; a shorter text is padded with spaces and a longer one is cut.
void EncoderModel::setVersionText(const std::string& four) {
    for (std::size_t i = 0; i < 4; ++i)
        identity[1 + i] = static_cast<std::uint8_t>(i < four.size() ? four[i] : ' ');
}

void EncoderModel::setCustomerCode(std::uint16_t code) {
    identity[7] = static_cast<std::uint8_t>(code >> 8);
    identity[8] = static_cast<std::uint8_t>(code & 0xFF);
}

void EncoderModel::setAgentCode(std::uint16_t code) {
    identity[9] = static_cast<std::uint8_t>(code >> 8);
    identity[10] = static_cast<std::uint8_t>(code & 0xFF);
}

// Added modulo 2^64, so that no offset overflows; the clock keeps the low 32 bits.
std::uint32_t EncoderModel::clockNow() const {
    // With the clock at 1000 and an offset of -1, the unsigned sum wraps round to 999.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(clock_()) + static_cast<std::uint64_t>(clockOffsetSeconds));
}

// Commands change the model's own copy, not the caller's wristband. A login belongs to the card it
// was made with, so even placing an equal one again requires a new login.
void EncoderModel::place(const Wristband& wristband) {
    card = wristband;
    loggedIn_ = false;
}

void EncoderModel::removeCard() {
    card.reset();
    loggedIn_ = false;
}

// Built at the first call. Codes in the fieldCommand table and the restart code are answered
// earlier in handle, so an entry for one of them here would never be reached.
const std::map<std::uint8_t, EncoderModel::Handler>& EncoderModel::handlers() {
    static const std::map<std::uint8_t, Handler> table{
        {0x56, &EncoderModel::identityReply}, {0x57, &EncoderModel::readWord},
        {0x58, &EncoderModel::writeWord},     {0xB4, &EncoderModel::eraseFlash},
        {0xB5, &EncoderModel::readFlash},     {0xB6, &EncoderModel::writeFlash},
        {0xC8, &EncoderModel::readClock},     {0x6F, &EncoderModel::sound},
        {0x7A, &EncoderModel::login},         {0x6E, &EncoderModel::readBlock},
        {0x6D, &EncoderModel::writeBlock},    {0x62, &EncoderModel::readEm4100},
        {0x8D, &EncoderModel::writeEm4100},   {0x91, &EncoderModel::issueGuest},
        {0x2D, &EncoderModel::fastIssueGuest}, {0x72, &EncoderModel::issueWithPassword},
        {0x90, &EncoderModel::issueWithValidity}, {0x8E, &EncoderModel::clearGuest},
        {0x8F, &EncoderModel::clearGuestIfNoLocker}, {0x73, &EncoderModel::cloneServiceCard},
        {0x96, &EncoderModel::issueFitness},
        {0x97, &EncoderModel::clearFitness},  {0x98, &EncoderModel::readFitnessLocker},
    };
    return table;
}

std::optional<Report> EncoderModel::handle(const Report& command) {
    constexpr std::uint8_t kBoot = 0xF4;
    // Tested before misses, so commands sent during silence do not use up a miss count.
    if (silent) return std::nullopt;
    // An entry of 2 swallows the next two commands with that code and is erased at the second. A
    // swallowed restart does not end the login.
    if (const auto miss = misses.find(command[1]); miss != misses.end()) {
        if (--miss->second <= 0) misses.erase(miss);
        return std::nullopt;
    }
    // Stands before the refusals, so a refusal set for this code has no effect.
    if (command[1] == kBoot) {
        // Restarts without a word; a card must log in again.
        loggedIn_ = false;
        return std::nullopt;
    }
    // Zeroed first, so bytes a handler does not fill are sent as zero.
    Report reply{};
    reply[0] = kReportId;
    // Flipping the top bit guarantees a different code: 0x56 is echoed as 0xD6. The lookups below
    // still use the code as sent.
    reply[1] = wrongEcho ? static_cast<std::uint8_t>(command[1] ^ 0x80) : command[1];
    const auto refusal = refusals.find(command[1]);
    if (refusal != refusals.end()) {
        // The handler is not run, so the command changes no state.
        reply[2] = refusal->second;
        return reply;
    }
    if (const FieldCommand* row = fieldCommand(command[1])) {
        reply[2] = accessField(*row, command, reply);
        return reply;
    }
    const auto entry = handlers().find(command[1]);
    reply[2] = entry == handlers().end() ? static_cast<std::uint8_t>(kUnknownCommand) : (this->*(entry->second))(command, reply);
    return reply;
}

// A read answers the record in reply bytes 3..6; a write takes it from
// command bytes 2..5 and answers what it stored. Wristband numbers and the
// trace word travel reversed.
struct EncoderModel::FieldCommand {
    enum Access : std::uint8_t { Read, Write };
    enum Gate : std::uint8_t { AfterLogin, CardOnly };  // a login first, or only something on the antenna
    enum Order : std::uint8_t { AsKept, Reversed };

    std::uint8_t code;
    // A pointer to member lets accessField reach any of the 4-byte records with the same code.
    Word4 Wristband::*field;
    Access access;
    Gate gate;
    Order order;
};

// Returns null for codes outside the table. The number has two rows: 0x64 demands a login, while
// 0x29 needs only a card.
const EncoderModel::FieldCommand* EncoderModel::fieldCommand(std::uint8_t code) {
    using F = FieldCommand;
    // Static, so the returned row pointer stays valid after the call.
    static constexpr FieldCommand table[] = {
        {0x64, &Wristband::uid, F::Read, F::AfterLogin, F::Reversed},
        {0x29, &Wristband::uid, F::Read, F::CardOnly, F::Reversed},
        {0x63, &Wristband::trace, F::Read, F::AfterLogin, F::Reversed},
        {0x67, &Wristband::key, F::Read, F::AfterLogin, F::AsKept},
        {0x6C, &Wristband::key, F::Write, F::AfterLogin, F::AsKept},
        {0x71, &Wristband::password, F::Read, F::AfterLogin, F::AsKept},
        {0x65, &Wristband::handId, F::Read, F::AfterLogin, F::AsKept},
        {0x6A, &Wristband::handId, F::Write, F::AfterLogin, F::AsKept},
        {0x66, &Wristband::handType, F::Read, F::AfterLogin, F::AsKept},
        // Bytes 6..9 carry the time of the change; the record does not keep it.
        {0x6B, &Wristband::handType, F::Write, F::AfterLogin, F::AsKept},
        {0x92, &Wristband::lockerCode, F::Read, F::AfterLogin, F::AsKept},
    };
    for (const FieldCommand& row : table)
        if (row.code == code) return &row;
    return nullptr;
}

std::uint8_t EncoderModel::accessField(const FieldCommand& row, const Report& c, Report& r) {
    // kDone is 0, so any other status counts as true and ends the command; the card handlers below
    // use the same pattern.
    if (const std::uint8_t refused = row.gate == FieldCommand::AfterLogin ? needsLogin() : needsCard()) return refused;
    Word4& value = (*card).*row.field;
    // Stored in the order sent; row.order affects only the reply, which is read back from the
    // stored record.
    if (row.access == FieldCommand::Write) value = get4(c, 2);
    if (row.order == FieldCommand::Reversed) {
        putUid(r, value);
    } else {
        put4(r, value);
    }
    return kDone;
}

std::uint8_t EncoderModel::identityReply(const Report&, Report& r) {
    // The 17 identity bytes exactly fill reply bytes 3 to 19, the end of the report.
    for (std::size_t i = 0; i < identity.size(); ++i) r[3 + i] = identity[i];
    return kDone;
}

std::uint8_t EncoderModel::readWord(const Report& c, Report& r) {
    // Reading a word that was never set creates it with value 0.
    const std::uint16_t value = words[word16(c[3], c[4])];
    r[5] = static_cast<std::uint8_t>(value >> 8);
    r[6] = static_cast<std::uint8_t>(value & 0xFF);
    return kDone;
}

std::uint8_t EncoderModel::writeWord(const Report& c, Report&) {
    words[word16(c[3], c[4])] = word16(c[5], c[6]);
    return kDone;
}

std::uint8_t EncoderModel::eraseFlash(const Report& c, Report&) {
    // Byte 2 is a page number: 0xFF erases 0xFF00 to 0xFFFF, so flash must keep its full
    // kFlashSize bytes.
    const std::size_t start = static_cast<std::size_t>(c[2]) * kFlashPage;
    std::fill(flash.begin() + static_cast<long>(start), flash.begin() + static_cast<long>(start + kFlashPage), 0xFF);
    return kDone;
}

std::uint8_t EncoderModel::readFlash(const Report& c, Report& r) {
    const std::size_t address = word16(c[2], c[3]);
    // Wraps at the end of flash: address 0xFFF8 gives the last eight bytes, then addresses 0 to 7.
    for (std::size_t i = 0; i < kFlashRead; ++i) r[3 + i] = flash[(address + i) % kFlashSize];
    return kDone;
}

std::uint8_t EncoderModel::writeFlash(const Report& c, Report&) {
    const std::size_t address = word16(c[2], c[3]);
    // Writing 0x3C over 0xF0 leaves 0x30; setting a cleared bit again takes an erase of its page.
    for (std::size_t i = 0; i < 4; ++i) flash[(address + i) % kFlashSize] &= c[4 + i];
    return kDone;
}

std::uint8_t EncoderModel::readClock(const Report&, Report& r) {
    const std::uint32_t now = clockNow();
    // Lowest byte first, unlike the words and time stamps: 0x12345678 is sent as 78 56 34 12.
    for (int i = 0; i < 4; ++i) r[3 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(now >> (8 * i));
    return kDone;
}

std::uint8_t EncoderModel::sound(const Report& c, Report&) {
    // Cuts the record to the newest 31 before the new one makes it 32; soundTotals still counts
    // those dropped.
    if (sounds.size() >= kKeptSounds) sounds.erase(sounds.begin(), sounds.end() - (kKeptSounds - 1));
    sounds.push_back(c[2]);
    ++soundTotals[c[2]];
    return kDone;
}

std::uint8_t EncoderModel::login(const Report& c, Report&) {
    // Cleared before any check, so a failed attempt also ends an earlier login.
    loggedIn_ = false;
    if (!card) return kNoCard;
    if (!loginCode || !std::equal(loginCode->begin(), loginCode->end(), c.begin() + 2)) return kLoginRefused;
    loggedIn_ = true;
    return kDone;
}

std::uint8_t EncoderModel::needsLogin() const {
    // A missing card is reported ahead of a missing login.
    if (!card) return kNoCard;
    return loggedIn_ ? kDone : kNotLoggedIn;
}

std::uint8_t EncoderModel::readBlock(const Report& c, Report& r) {
    if (const std::uint8_t refused = needsLogin()) return refused;
    put4(r, card->block(c[2]));
    return kDone;
}

std::uint8_t EncoderModel::writeBlock(const Report& c, Report& r) {
    if (const std::uint8_t refused = needsLogin()) return refused;
    // The data starts at byte 3 because byte 2 is the block number. Writing block 0 does not
    // change card->uid.
    card->blocks[c[2]] = get4(c, 3);
    put4(r, card->blocks[c[2]]);
    return kDone;
}

std::uint8_t EncoderModel::readEm4100(const Report&, Report& r) {
    if (const std::uint8_t refused = needsCard()) return refused;
    for (std::size_t i = 0; i < card->em4100.size(); ++i) r[3 + i] = card->em4100[i];
    return kDone;
}

std::uint8_t EncoderModel::writeEm4100(const Report& c, Report& r) {
    if (const std::uint8_t refused = needsLogin()) return refused;
    for (std::size_t i = 0; i < card->em4100.size(); ++i) card->em4100[i] = c[2 + i];
    // All five bytes are stored, but only the first four are echoed.
    for (std::size_t i = 0; i < 4; ++i) r[3 + i] = card->em4100[i];
    return kDone;
}

Word4 EncoderModel::randomPassword() {
    Word4 password{};
    // Each byte is an ASCII digit: a random value of 57 gives '7'.
    for (auto& ch : password) ch = static_cast<std::uint8_t>('0' + random_() % 10);
    return password;
}

// Kind first, then the number (wire order from byte numberAt), then the time stamp.
std::uint8_t EncoderModel::checkIssue(const Report& c, std::size_t numberAt, WristbandKind kind,
                                      std::optional<std::uint32_t> stamp) const {
    // Callers must have established that a card is present.
    if (card->kind != kind) return kWrongKind;
    // A fitness number is chosen by the sender, so it is not compared with the card's.
    if (kind != WristbandKind::Fitness && uidFromWire(c, numberAt) != card->uid) return kWrongNumber;
    if (stamp && !clockAccepts(*stamp)) return kClockRejected;
    return kDone;
}

bool EncoderModel::clockAccepts(std::uint32_t stamp) const {
    // Widened to 64 bits so that an earlier stamp gives a negative drift: against a clock of 1300,
    // stamp 1000 is just accepted and 999 is refused.
    const std::int64_t drift = static_cast<std::int64_t>(stamp) - static_cast<std::int64_t>(clockNow());
    return drift <= kClockToleranceSeconds && drift >= -kClockToleranceSeconds;
}

std::uint8_t EncoderModel::issue(Report& r) {
    card->issued = true;
    // The encoder's own time is recorded, not the stamp sent.
    card->issueTime = clockNow();
    card->password = randomPassword();
    putUid(r, card->uid);
    return kDone;
}

std::uint8_t EncoderModel::clear(WristbandKind kind, Report& r) {
    if (card->kind != kind) return kWrongKind;
    // Password, issue time and blocks stay, and a wristband that was not issued is cleared with
    // the same success.
    card->issued = false;
    putUid(r, card->uid);
    return kDone;
}

// Mode 1 carries the issue time in bytes 7..10; mode 2 carries none.
std::uint8_t EncoderModel::issueGuest(const Report& c, Report& r) {
    if (const std::uint8_t refused = needsLogin()) return refused;
    // Any mode other than 1 skips the clock check.
    const std::optional<std::uint32_t> stamp =
        c[2] == 1 ? std::optional<std::uint32_t>(bigEndian32(c, 7)) : std::nullopt;
    if (const std::uint8_t refused = checkIssue(c, 3, WristbandKind::Guest, stamp)) return refused;
    return issue(r);
}

std::uint8_t EncoderModel::fastIssueGuest(const Report& c, Report& r) {
    if (const std::uint8_t refused = needsCard()) return refused;
    // Without a login, but always with a time stamp.
    if (const std::uint8_t refused = checkIssue(c, 3, WristbandKind::Guest, bigEndian32(c, 7))) return refused;
    return issue(r);
}

// Bytes 2..5: the number in wire order; 6..9: time stamp; 10..13: password.
std::uint8_t EncoderModel::issueWithPassword(const Report& c, Report& r) {
    if (const std::uint8_t refused = needsLogin()) return refused;
    if (const std::uint8_t refused = checkIssue(c, 2, WristbandKind::Guest, bigEndian32(c, 6))) return refused;
    issue(r);
    // Must follow issue, which would overwrite it with a random password; the random source is
    // still drawn from four times.
    card->password = get4(c, 10);
    return kDone;
}

// Bytes 7..9: minutes since 1970 (low 24 bits); byte 10: validity in hours,
// written to block 3 as the end of validity in seconds.
std::uint8_t EncoderModel::issueWithValidity(const Report& c, Report& r) {
    if (const std::uint8_t refused = needsCard()) return refused;
    // No stamp is passed, because this command sends minutes, which are compared separately below.
    if (const std::uint8_t refused = checkIssue(c, 3, WristbandKind::Guest, std::nullopt)) return refused;
    const std::uint32_t sent = static_cast<std::uint32_t>(c[7]) << 16 | static_cast<std::uint32_t>(c[8]) << 8 | c[9];
    const std::uint32_t mine = (clockNow() / 60) & kMinutesMask;
    // Distance round the 24-bit circle: sent 0x000001 against mine 0xFFFFFF gives 2 one way and
    // 0xFFFFFE the other, so they are 2 minutes apart.
    const std::uint32_t apart = std::min((sent - mine) & kMinutesMask, (mine - sent) & kMinutesMask);
    // A difference of 5 minutes is exactly 300 seconds and passes; 6 is refused.
    if (static_cast<std::int64_t>(apart) * 60 > kClockToleranceSeconds) return kClockRejected;
    issue(r);
    // Relies on issue having just set issueTime; 8 hours add 28800 seconds.
    card->blocks[kValidityBlock] = bigEndianWord(card->issueTime + c[10] * kSecondsPerHour);
    return kDone;
}

std::uint8_t EncoderModel::clearGuest(const Report&, Report& r) {
    if (const std::uint8_t refused = needsLogin()) return refused;
    return clear(WristbandKind::Guest, r);
}

std::uint8_t EncoderModel::clearGuestIfNoLocker(const Report&, Report& r) {
    if (const std::uint8_t refused = needsLogin()) return refused;
    // Other kinds skip the locker test, so that clear answers them with kWrongKind.
    if (card->kind == WristbandKind::Guest && !lockerEmpty(card->block(kLockerBlock))) {
        putUid(r, card->uid);
        return kLockerNotEmpty;
    }
    return clear(WristbandKind::Guest, r);
}

std::uint8_t EncoderModel::cloneServiceCard(const Report& c, Report&) {
    if (const std::uint8_t refused = needsLogin()) return refused;
    if (card->kind != WristbandKind::ServiceCard) return kWrongKind;
    for (std::size_t i = 0; i < card->serviceData.size(); ++i) card->serviceData[i] = c[2 + i];
    return kDone;
}

// The front desk chooses the number; the reply echoes it in wire order.
std::uint8_t EncoderModel::issueFitness(const Report& c, Report& r) {
    if (const std::uint8_t refused = needsCard()) return refused;
    if (const std::uint8_t refused = checkIssue(c, 3, WristbandKind::Fitness, bigEndian32(c, 7))) return refused;
    // Does not go through issue: a fitness wristband gets no new password, and the number sent is
    // echoed but not stored.
    card->issued = true;
    card->issueTime = clockNow();
    for (std::size_t i = 0; i < 4; ++i) r[3 + i] = c[3 + i];
    return kDone;
}

std::uint8_t EncoderModel::clearFitness(const Report&, Report&) {
    if (const std::uint8_t refused = needsCard()) return refused;
    if (card->kind != WristbandKind::Fitness) return kWrongKind;
    card->issued = false;
    // The locker is released along with the issue, so a later readFitnessLocker answers zeros.
    card->fitnessLocker = Word4{};
    return kDone;
}

std::uint8_t EncoderModel::readFitnessLocker(const Report&, Report& r) {
    if (const std::uint8_t refused = needsCard()) return refused;
    if (card->kind != WristbandKind::Fitness) return kWrongKind;
    putUid(r, card->fitnessLocker);
    return kDone;
}

}  // namespace norvik::sim
