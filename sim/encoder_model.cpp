#include "encoder_model.h"

#include <algorithm>
#include <chrono>
#include <random>

#ifndef NORVIK_DEFAULT_CARD_LOGIN_CODE
#error "the build must define NORVIK_DEFAULT_CARD_LOGIN_CODE"
#endif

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

std::uint32_t systemRandom() {
    // One engine, seeded at the first call, serves the models built with the default constructor;
    // a repeatable run needs the constructor that takes a random source.
    static std::mt19937 engine{std::random_device{}()};
    return static_cast<std::uint32_t>(engine());
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

Word4 defaultLoginCode() {
    const char* text = NORVIK_DEFAULT_CARD_LOGIN_CODE;
    Word4 code{};
    for (std::size_t i = 0; i < code.size(); ++i)
        code[i] = static_cast<std::uint8_t>(hexValue(text[2 * i]) * 16 + hexValue(text[2 * i + 1]));
    return code;
}

std::uint16_t word16(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>(high << 8 | low);
}

void put4(Report& r, const Word4& w) {
    // Bytes 0 to 2 hold report ID, code and status, so the payload starts at 3.
    for (std::size_t i = 0; i < w.size(); ++i) r[3 + i] = w[i];
}

}  // namespace

EncoderModel::EncoderModel() : EncoderModel(systemSeconds, systemRandom) {}

EncoderModel::EncoderModel(Clock clock, Random random)
    : flash(kFlashSize, 0xFF), loginCode(defaultLoginCode()), clock_(std::move(clock)),
      random_(std::move(random)) {
    identity[0] = 0x01;
    setVersionText("V2.1");
    setCustomerCode(0x01A0);
    setAgentCode(0x0001);
    words[7] = 0x0003;
}

void EncoderModel::setVersionText(const std::string& four) {
    // Exactly four characters are stored: a longer text is cut and a shorter one padded, so "V2"
    // becomes "V2" and two spaces.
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

std::uint32_t EncoderModel::clockNow() const {
    return static_cast<std::uint32_t>(clock_() + clockOffsetSeconds);
}

void EncoderModel::place(const Wristband& wristband) {
    card = wristband;
    // Even the same wristband put down again needs a new login. Assigning the public card member
    // directly would skip this step and carry the old login over.
    loggedIn_ = false;
}

void EncoderModel::removeCard() {
    card.reset();
    loggedIn_ = false;
}

const std::map<std::uint8_t, EncoderModel::Handler>& EncoderModel::handlers() {
    static const std::map<std::uint8_t, Handler> table{
        {0x56, &EncoderModel::identityReply}, {0x57, &EncoderModel::readWord},
        {0x58, &EncoderModel::writeWord},     {0xB4, &EncoderModel::eraseFlash},
        {0xB5, &EncoderModel::readFlash},     {0xB6, &EncoderModel::writeFlash},
        {0xC8, &EncoderModel::readClock},     {0x6F, &EncoderModel::sound},
        {0x7A, &EncoderModel::login},         {0x6E, &EncoderModel::readBlock},
        {0x63, &EncoderModel::readTrace},     {0x67, &EncoderModel::readKey},
        {0x6C, &EncoderModel::writeKey},
    };
    return table;
}

std::optional<Report> EncoderModel::handle(const Report& command) {
    constexpr std::uint8_t kBoot = 0xF4;
    if (silent) return std::nullopt;
    if (command[1] == kBoot) {
        // Restarts without a word; a card must log in again.
        loggedIn_ = false;
        return std::nullopt;
    }
    Report reply{};
    reply[0] = kReportId;
    reply[1] = wrongEcho ? static_cast<std::uint8_t>(command[1] ^ 0x80) : command[1];
    const auto entry = handlers().find(command[1]);
    reply[2] = entry == handlers().end() ? static_cast<std::uint8_t>(kUnknownCommand) : (this->*(entry->second))(command, reply);
    return reply;
}

std::uint8_t EncoderModel::identityReply(const Report&, Report& r) {
    // The 17 identity bytes fill reply bytes 3 to 19, up to the very end of the report; a longer
    // identity would not fit.
    for (std::size_t i = 0; i < identity.size(); ++i) r[3 + i] = identity[i];
    return kDone;
}

std::uint8_t EncoderModel::readWord(const Report& c, Report& r) {
    // An address never written reads as 0, because operator[] inserts a zero word for it.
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
    // The page number is one byte, so the highest page, 0xFF, covers 0xFF00 to 0xFFFF and ends
    // exactly at the flash size; no range check is needed.
    const std::size_t start = static_cast<std::size_t>(c[2]) * kFlashPage;
    std::fill(flash.begin() + static_cast<long>(start), flash.begin() + static_cast<long>(start + kFlashPage), 0xFF);
    return kDone;
}

std::uint8_t EncoderModel::readFlash(const Report& c, Report& r) {
    const std::size_t address = word16(c[2], c[3]);
    // Reads run past the top into the bottom: from 0xFFF8, eight bytes come from the end and eight
    // from address 0.
    for (std::size_t i = 0; i < kFlashRead; ++i) r[3 + i] = flash[(address + i) % kFlashSize];
    return kDone;
}

std::uint8_t EncoderModel::writeFlash(const Report& c, Report&) {
    const std::size_t address = word16(c[2], c[3]);
    // New data is ANDed into the old: 0x3C written over 0xF0 leaves 0x30. To get 1 bits back, the
    // page must be erased first.
    for (std::size_t i = 0; i < 4; ++i) flash[(address + i) % kFlashSize] &= c[4 + i];
    return kDone;
}

std::uint8_t EncoderModel::readClock(const Report&, Report& r) {
    const std::uint32_t now = clockNow();
    // Least significant byte first, unlike the big-endian time stamps in the issue commands:
    // 0x12345678 is answered as 78 56 34 12.
    for (int i = 0; i < 4; ++i) r[3 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(now >> (8 * i));
    return kDone;
}

std::uint8_t EncoderModel::sound(const Report& c, Report&) {
    sounds.push_back(c[2]);
    return kDone;
}

std::uint8_t EncoderModel::login(const Report& c, Report&) {
    loggedIn_ = false;
    if (!card) return kNoCard;
    for (std::size_t i = 0; i < loginCode.size(); ++i)
        if (c[2 + i] != loginCode[i]) return kLoginRefused;
    loggedIn_ = true;
    return kDone;
}

std::uint8_t EncoderModel::needsLogin() const {
    // Asked first, so an empty antenna is reported as kNoCard and not as a missing login.
    if (!card) return kNoCard;
    return loggedIn_ ? kDone : kNotLoggedIn;
}

std::uint8_t EncoderModel::readBlock(const Report& c, Report& r) {
    if (const std::uint8_t refused = needsLogin()) return refused;
    const auto block = card->blocks.find(c[2]);
    put4(r, block == card->blocks.end() ? Word4{} : block->second);
    return kDone;
}

std::uint8_t EncoderModel::readTrace(const Report&, Report& r) {
    if (const std::uint8_t refused = needsLogin()) return refused;
    // The trace word travels reversed, like a wristband number.
    for (std::size_t i = 0; i < 4; ++i) r[3 + i] = card->trace[3 - i];
    return kDone;
}

std::uint8_t EncoderModel::readKey(const Report&, Report& r) {
    if (const std::uint8_t refused = needsLogin()) return refused;
    put4(r, card->key);
    return kDone;
}

std::uint8_t EncoderModel::writeKey(const Report& c, Report& r) {
    if (const std::uint8_t refused = needsLogin()) return refused;
    for (std::size_t i = 0; i < 4; ++i) card->key[i] = c[2 + i];
    put4(r, card->key);
    return kDone;
}

}  // namespace norvik::sim
