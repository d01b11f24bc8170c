// Card login and the low-level card commands that stand on it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "NorvikReader.h"
#include "fake_hid.h"
#include "settings/login_code.h"
#include "support/reports.h"
#include "support/environment.h"

using namespace norvik;
using namespace norvik::test;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Command byte of the card login. The reports compared below start with 1 in byte 0 and the
// command in byte 1, so {1, kLogin, ...} at an index means that report was a login.
constexpr std::uint8_t kLogin = 0x7A;

class CardAccessTest : public ::testing::Test {
protected:
    // Block 44 gets a pattern that appears nowhere else in what the fixture sets, so a read that
    // returns 44 45 46 47 must have come from that block.
    CardAccessTest() {
        sim::Wristband band;
        band.uid = {0x00, 0xA1, 0xC3, 0x0D};
        band.blocks[44] = {0x44, 0x45, 0x46, 0x47};
        band.trace = {0x11, 0x22, 0x33, 0x44};
        band.key = {0x11, 0x22, 0x33, 0x44};
        encoder.model.place(band);
    }
    // Takes the code from the settings instead of repeating it, so expectations follow whatever is
    // configured. value() needs a code to be there, so call this only while the variable holds a
    // valid one.
    Bytes codeBytes() const {
        const settings::LoginCode code = settings::cardLoginCode().value();
        return Bytes(code.begin(), code.end());
    }
    // at() throws when the export sent fewer reports than expected, so a missing report fails the
    // test instead of being read out of bounds.
    Bytes sent(std::size_t index, std::size_t from, std::size_t count) const {
        return bytes(encoder.written.at(index), from, count);
    }

    FakeHidScope scope;
    // A reference into scope.hid, so scope has to stay declared first: members are initialised in
    // order of declaration.
    FakeDevice& encoder = scope.hid.attach(0);
};

// The code fills bytes 2 to 5 of the report and the marker 0x40 byte 6. The model is given the
// same code, since a different one would turn the result into 2.
TEST_F(CardAccessTest, LoginSendsTheCodeAndMarkerAndLeavesTheCodeAlone) {
    std::uint8_t code[4] = {0x01, 0x02, 0x03, 0x04};
    encoder.model.loginCode = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(LoginCard(code), 0);
    EXPECT_EQ(sent(0, 0, 7), (Bytes{1, kLogin, 1, 2, 3, 4, 0x40}));
    EXPECT_EQ(Bytes(code, code + 4), (Bytes{1, 2, 3, 4}));
}

TEST_F(CardAccessTest, LoginIsTwoWhateverTheRefusalAndOneWithoutEncoder) {
    std::uint8_t code[4] = {};
    for (std::uint8_t status : std::initializer_list<std::uint8_t>{1, 2, 3, 5, 200, 255}) {
        // One scripted reply per call: each call takes its own, and the script is empty again
        // before the next status is tried.
        encoder.script.push_back(reply(kLogin, status));
        EXPECT_EQ(LoginCard(code), 2) << int(status);
    }
    // Status 0 with the wrong command echoed is still no login.
    encoder.script.push_back(reply(0x00, 0));
    EXPECT_EQ(LoginCard(code), 2);
    encoder.model.silent = true;
    EXPECT_EQ(LoginCard(code), 2);
    encoder.plugged = false;
    EXPECT_EQ(LoginCard(code), 1);
}

// 300 is 0x12C, whose low 8 bits are 0x2C, or 44. The login left 1, 7A, c0, c1, c2, c3, 40 in the
// report; the block read overwrites only bytes 1 and 2, so c1, c2, c3 and 40 go out again as bytes
// 3 to 6.
TEST_F(CardAccessTest, BlockReadUsesTheLow8BitsAndTheLoginLeftoverBytes) {
    std::uint8_t out[4] = {};
    EXPECT_EQ(ReadEM4305BLK(300, out), 0);
    ASSERT_EQ(encoder.written.size(), 2u);
    EXPECT_EQ(sent(0, 1, 1), Bytes{kLogin});
    EXPECT_EQ(sent(1, 0, 3), (Bytes{1, 0x6E, 44}));
    EXPECT_EQ(sent(1, 3, 4), (Bytes{codeBytes()[1], codeBytes()[2], codeBytes()[3], 0x40}));
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x44, 0x45, 0x46, 0x47}));
}

// Both answers carry the same four bytes, so the difference in the results comes from the exports
// alone. The reports alternate login and command, which makes index 3 the key command.
TEST_F(CardAccessTest, TraceIsReversedAndKeyKeepsWireOrder) {
    std::uint8_t trace[4] = {}, key[4] = {};
    encoder.script = {reply(kLogin, 0), reply(0x63, 0, {0x11, 0x22, 0x33, 0x44}), reply(kLogin, 0),
                      reply(0x67, 0, {0x11, 0x22, 0x33, 0x44})};
    EXPECT_EQ(ReadTrace(trace), 0);
    EXPECT_EQ(ReadKey(key), 0);
    EXPECT_EQ(Bytes(trace, trace + 4), (Bytes{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(Bytes(key, key + 4), (Bytes{0x11, 0x22, 0x33, 0x44}));
    // A command with no payload of its own carries what the login left.
    Bytes expected{1, 0x67};
    for (std::uint8_t b : codeBytes()) expected.push_back(b);
    expected.push_back(0x40);
    EXPECT_EQ(sent(3, 0, 7), expected);
}

// The reply echoes 0x00 instead of 0x6C, so the result is 2, yet its four bytes have already
// replaced the caller's key.
TEST_F(CardAccessTest, WriteKeyTakesTheAnswerEvenWhenTheCheckFails) {
    std::uint8_t key[4] = {9, 8, 7, 6};
    encoder.script = {reply(kLogin, 0), reply(0x00, 0, {1, 2, 3, 4})};
    EXPECT_EQ(WriteKEY(key), 2);
    EXPECT_EQ(sent(1, 0, 6), (Bytes{1, 0x6C, 9, 8, 7, 6}));
    EXPECT_EQ(Bytes(key, key + 4), (Bytes{1, 2, 3, 4}));

    std::uint8_t fresh[4] = {5, 5, 5, 5};
    EXPECT_EQ(WriteKEY(fresh), 0);  // through the model
    EXPECT_EQ(encoder.model.card->key, (sim::Word4{5, 5, 5, 5}));
}

// The model expects another code than the configured one, so each export sends its login, gets
// refused and stops before its own command.
TEST_F(CardAccessTest, RefusedLoginEndsTheExportAndLeavesTheBuffer) {
    encoder.model.loginCode = {0xDE, 0xAD, 0xBE, 0xEF};
    std::uint8_t out[4] = {7, 7, 7, 7};
    EXPECT_EQ(ReadKey(out), 2);
    EXPECT_EQ(ReadEM4305BLK(0, out), 2);
    EXPECT_EQ(encoder.written.size(), 2u);  // two logins, nothing else
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{7, 7, 7, 7}));
}

TEST_F(CardAccessTest, CommandRefusalsAndMissedReplies) {
    std::uint8_t out[4] = {};
    encoder.script = {reply(kLogin, 0), reply(0x6E, 1), reply(kLogin, 0), reply(0x00, 3)};
    // Status 1 comes back as 3. The next reply has both a wrong echo and status 3, and the echo
    // decides, hence 2.
    EXPECT_EQ(ReadEM4305BLK(1, out), 3);
    EXPECT_EQ(ReadEM4305BLK(1, out), 2);  // echo-first
    encoder.script = {reply(kLogin, 0)};
    encoder.model.silent = true;  // after the scripted login: the command goes unanswered
    EXPECT_EQ(ReadKey(out), 2);
    // A missed reply reads as all 0xFF, and those bytes do reach the caller's buffer, unlike after
    // a refused login.
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

// No code is built in: only a valid NORVIK_CARD_LOGIN_CODE lets a card
// export log in; without one its login fails with 2 and sends nothing.
TEST_F(CardAccessTest, LoginCodeOnlyFromAValidEnvironmentValue) {
    struct Case {
        const char* value;  // nullptr: unset
        bool used;
    };
    // In order: mixed case, one digit short, one too many, a letter outside hex, a leading space,
    // empty and unset. The variable is changed within one process, so the exports must notice a
    // new value without a restart.
    for (const Case& c : {Case{"0a0B0c0D", true}, Case{"0A0B0C0", false}, Case{"0A0B0C0D0", false},
                          Case{"0A0B0C0G", false}, Case{" 0A0B0C0D", false}, Case{"", false}, Case{nullptr, false}}) {
        const std::string shown = c.value != nullptr ? c.value : "(unset)";
        if (c.value != nullptr) {
            setEnvironment("NORVIK_CARD_LOGIN_CODE", c.value);
        } else {
            unsetEnvironment("NORVIK_CARD_LOGIN_CODE");
        }
        encoder.written.clear();
        // The model accepts the one valid value, so a result of 2 in the other cases cannot be the
        // encoder's refusal.
        encoder.model.loginCode = sim::Word4{0x0A, 0x0B, 0x0C, 0x0D};
        std::uint8_t out[4] = {7, 7, 7, 7};
        const std::int32_t first = ReadKey(out);        // logs in first
        const std::int32_t afterConnect = GetHandId(out);  // connects, then logs in
        if (c.used) {
            EXPECT_EQ(first, 0) << shown;
            EXPECT_EQ(afterConnect, 0) << shown;
            // Two exports with a login and a command each make four reports.
            ASSERT_EQ(encoder.written.size(), 4u) << shown;
            EXPECT_EQ(sent(0, 2, 4), (Bytes{0x0A, 0x0B, 0x0C, 0x0D})) << shown;
        } else {
            EXPECT_EQ(first, 2) << shown;
            EXPECT_EQ(afterConnect, 2) << shown;
            EXPECT_TRUE(encoder.written.empty()) << shown;
            EXPECT_EQ(Bytes(out, out + 4), (Bytes{7, 7, 7, 7})) << shown;
        }
    }
    // Without an encoder the export that connects first still says so.
    unsetEnvironment("NORVIK_CARD_LOGIN_CODE");
    encoder.plugged = false;
    std::uint8_t out[4] = {};
    EXPECT_EQ(GetHandId(out), 1);
}

}  // namespace
