// The Windows HID backend against a fake of the system calls it makes: the
// walk over the interface members, the detail record, the overlapped read
// with its time-out, reads that fail, the default clock-warning box and the
// handles left behind.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "NorvikReader.h"
#include "fake_hid.h"
#include "fake_win32.h"
#include "support/environment.h"

using namespace norvik;
using namespace norvik::test;

namespace {

const std::string kEncoderPath = R"(\\?\hid#vid_10c4&pid_83cd#7&1f0&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
const std::vector<std::uint8_t> kGuestUid{0x00, 0xA1, 0xC3, 0x0D};
constexpr int kFound = 1;  // OpenReader
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareBoth = FILE_SHARE_READ | FILE_SHARE_WRITE;

class WindowsHidTest : public ::testing::Test {
protected:
    WindowsHidTest() { setEnvironment("NORVIK_CARD_LOGIN_CODE", kTestLoginCode); }
    ~WindowsHidTest() override { unsetEnvironment("NORVIK_CARD_LOGIN_CODE"); }

    FakeWin32 fake;

    FakeMember& attachEncoder(int index) {
        FakeMember& encoder = fake.attach(index, kEncoderPath);
        encoder.model.loginCode = testLoginCode();
        encoder.model.place(sim::Wristband::of(sim::WristbandKind::Guest,
                                               {kGuestUid[0], kGuestUid[1], kGuestUid[2], kGuestUid[3]}));
        return encoder;
    }

    std::vector<std::uint8_t> fastReadUid(std::int32_t& result) {
        std::vector<std::uint8_t> uid(4, 0x11);
        result = FastReadRFID(uid.data());
        return uid;
    }
};

TEST_F(WindowsHidTest, FindsTheEncoderPastAGapAForeignDeviceAndOneThatCannotBeOpened) {
    FakeMember& foreign = fake.attach(1, R"(\\?\hid#vid_046d&pid_c52b#keyboard)");
    foreign.vendorId = 0x046D;
    fake.attach(2, R"(\\?\hid#vid_10c4&pid_83cd#locked)").openable = false;
    attachEncoder(4);

    EXPECT_EQ(OpenReader(0), kFound);

    // Read-write opens of the members, and for the one refused a second
    // open without access rights that reads its identifiers.
    ASSERT_EQ(fake.opened.size(), 5u);
    const DWORD accesses[] = {kReadWrite, kReadWrite, 0, kReadWrite};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fake.opened[i].access, accesses[i]);
        EXPECT_EQ(fake.opened[i].share, kShareBoth);
        EXPECT_EQ(fake.opened[i].disposition, static_cast<DWORD>(OPEN_EXISTING));
        EXPECT_EQ(fake.opened[i].flags, 0u);
    }
    EXPECT_EQ(fake.opened[2].path, fake.opened[1].path);
    // The read handle: the encoder's path again, read-only and overlapped.
    EXPECT_EQ(fake.opened[4].path, kEncoderPath);
    EXPECT_EQ(fake.opened[4].access, static_cast<DWORD>(GENERIC_READ));
    EXPECT_EQ(fake.opened[4].share, kShareBoth);
    EXPECT_EQ(fake.opened[4].flags, static_cast<DWORD>(FILE_FLAG_OVERLAPPED));
    // The foreign device and the probe were closed again; the encoder's two
    // handles and the completion event stay, and no preparsed data is left.
    EXPECT_EQ(fake.handleOf(foreign.path, kReadWrite), nullptr);
    EXPECT_EQ(fake.openHandles(), 3u);
    EXPECT_EQ(fake.openSets, 0);
    EXPECT_EQ(fake.preparsedData, 0);
}

TEST_F(WindowsHidTest, DetailRecordCarriesTheFixedSizeOfItsArchitecture) {
    attachEncoder(0);
    // The record is byte-packed on 32-bit Windows and 8-byte aligned on 64-bit.
    const DWORD expected = sizeof(void*) == 8 ? 8 : 5;
    EXPECT_EQ(OpenReader(0), kFound);
    EXPECT_EQ(fake.detailSizeFields, std::vector<DWORD>{expected});
}

TEST_F(WindowsHidTest, MemberWhoseSizeQueryFailsIsPassedOver) {
    fake.attach(0, R"(\\?\hid#broken)").sizeQueryFails = true;
    attachEncoder(1);
    EXPECT_EQ(OpenReader(0), kFound);
    EXPECT_EQ(fake.detailSizeFields.size(), 1u);  // only the encoder's record
}

TEST_F(WindowsHidTest, ReadsTheWristbandThroughTheOverlappedRead) {
    attachEncoder(0);
    std::int32_t result = -1;
    EXPECT_EQ(fastReadUid(result), kGuestUid);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(fake.waits, std::vector<DWORD>{2000});
    EXPECT_EQ(fake.readSizes, std::vector<DWORD>{20}) << "the input report length of the capabilities";
}

TEST_F(WindowsHidTest, SilentEncoderCancelsThePendingReadAndClosesTheDevice) {
    FakeMember& encoder = attachEncoder(0);
    encoder.model.silent = true;
    std::int32_t result = -1;
    EXPECT_EQ(fastReadUid(result), std::vector<std::uint8_t>(4, 0xFF));
    EXPECT_NE(result, 0);
    EXPECT_EQ(fake.waits, std::vector<DWORD>{2000});
    // The pending read was cancelled, and the cancellation waited for before
    // its buffer could be reused.
    ASSERT_EQ(fake.cancelled.size(), 1u);
    EXPECT_EQ(fake.cancelled[0], fake.handleOf(kEncoderPath, GENERIC_READ));
    EXPECT_EQ(fake.overlappedResultWaits, std::vector<BOOL>{TRUE});
    // The device handle is closed; the read handle stays until the next connect.
    EXPECT_EQ(fake.handleOf(kEncoderPath, kReadWrite), nullptr);
    EXPECT_NE(fake.handleOf(kEncoderPath, GENERIC_READ), nullptr);
    EXPECT_EQ(fake.openHandles(), 2u);  // the read handle and the completion event
}

// After a missed reply the next exchange first reads for a late one, with a
// read that times out and is cancelled like any other, then sends.
TEST_F(WindowsHidTest, AfterAMissedReplyTheNextExchangeSettlesFirst) {
    attachEncoder(0).model.silent = true;
    std::int32_t result = -1;
    fastReadUid(result);
    fastReadUid(result);
    EXPECT_EQ(result, 2);
    // The settling read waits for what is left of the settling time: under
    // the fake a wait takes no time, but the clock runs between the two calls
    // (a loaded host has seen 498 ms left).
    ASSERT_EQ(fake.waits.size(), 3u);
    EXPECT_EQ(fake.waits[0], 2000u);
    EXPECT_LE(fake.waits[1], 500u);
    EXPECT_GE(fake.waits[1], 400u);
    EXPECT_EQ(fake.waits[2], 2000u);
    EXPECT_EQ(fake.cancelled.size(), 3u);
    EXPECT_EQ(fake.overlappedResultWaits, (std::vector<BOOL>{TRUE, TRUE, TRUE}));
}

// A read that fails, or brings less than a report, must not hand on the
// previous reply: a poll after an unplug would read the last wristband again.
TEST_F(WindowsHidTest, FailedOrShortReadGivesNoOldData) {
    for (const ReadFault fault : {ReadFault::FailsAtOnce, ReadFault::FailsOnCompletion,
                                  ReadFault::ShortReport}) {
        SCOPED_TRACE(static_cast<int>(fault));
        FakeWin32 scope;
        FakeMember& encoder = scope.attach(0, kEncoderPath);
        encoder.model.place(sim::Wristband::of(sim::WristbandKind::Guest,
                                               {kGuestUid[0], kGuestUid[1], kGuestUid[2], kGuestUid[3]}));
        std::int32_t result = -1;
        ASSERT_EQ(fastReadUid(result), kGuestUid);
        ASSERT_EQ(result, 0);

        encoder.readFault = fault;
        const std::vector<std::uint8_t> uid = fastReadUid(result);
        EXPECT_NE(result, 0);
        EXPECT_EQ(uid, std::vector<std::uint8_t>(4, 0xFF));
        EXPECT_EQ(scope.handleOf(kEncoderPath, kReadWrite), nullptr);  // a missed reply closes it
    }
}

// The causes that only the Windows backend makes, from its system calls.
struct WindowsCause {
    const char* name;
    void (*arrange)(FakeMember& encoder);
    std::int32_t result;  // FastReadRFID's, as always
    std::int32_t cause;
    const char* word;
};

void PrintTo(const WindowsCause& c, std::ostream* os) { *os << c.name; }

class WindowsCauseTest : public WindowsHidTest, public ::testing::WithParamInterface<WindowsCause> {};

TEST_P(WindowsCauseTest, ResultAsAlwaysAndItsCause) {
    const WindowsCause& c = GetParam();
    FakeMember& encoder = attachEncoder(0);
    c.arrange(encoder);
    std::int32_t result = -1;
    fastReadUid(result);
    EXPECT_EQ(result, c.result);
    char text[512] = {};
    EXPECT_EQ(GetLastCause(text, sizeof text), c.cause) << text;
    EXPECT_NE(std::string(text).find(c.word), std::string::npos) << text;
    EXPECT_EQ(fake.preparsedData, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Backend, WindowsCauseTest,
    ::testing::Values(
        WindowsCause{"Success", [](FakeMember&) {}, 0, NORVIK_CAUSE_NONE, "done"},
        WindowsCause{"AccessDeniedOnOpen", [](FakeMember& e) { e.openable = false; }, 1, NORVIK_CAUSE_OPEN_FAILED,
                     "cannot be opened: access denied (Windows error 5) on \\\\?\\hid#vid_10c4&pid_83cd"},
        WindowsCause{"FailedWrite", [](FakeMember& e) { e.writeError = ERROR_GEN_FAILURE; }, 2,
                     NORVIK_CAUSE_WRITE_FAILED, "could not be sent to the encoder: the device does not work"},
        WindowsCause{"ReadFailsOnCompletion", [](FakeMember& e) { e.readFault = ReadFault::FailsOnCompletion; }, 2,
                     NORVIK_CAUSE_DISCONNECTED, "the device is not connected (Windows error 1167)"},
        WindowsCause{"ShortReadIsAFailedRead", [](FakeMember& e) { e.readFault = ReadFault::ShortReport; }, 2,
                     NORVIK_CAUSE_DISCONNECTED, "the read brought 7 bytes, not a 20-byte report"},
        WindowsCause{"OtherReportLengthIsPassedOver", [](FakeMember& e) { e.inputReportLength = 65; }, 1,
                     NORVIK_CAUSE_NO_ENCODER, "65-byte input reports, not 20"}),
    [](const ::testing::TestParamInfo<WindowsCause>& row) { return std::string(row.param.name); });

// A failed write no longer waits for a reply that cannot come.
TEST_F(WindowsHidTest, FailedWriteIsNoticedWithoutTheWait) {
    attachEncoder(0).writeError = ERROR_DEVICE_NOT_CONNECTED;
    std::int32_t result = -1;
    EXPECT_EQ(fastReadUid(result), std::vector<std::uint8_t>(4, 0xFF));
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(fake.waits.empty());
    EXPECT_EQ(fake.handleOf(kEncoderPath, kReadWrite), nullptr);  // closed, as after a missed reply
}

// A device whose input reports are not 20 bytes is never read.
TEST_F(WindowsHidTest, DeviceOfAnotherReportLengthIsPassedOverAtConnect) {
    attachEncoder(0).inputReportLength = 19;
    attachEncoder(3).path = kEncoderPath + "#2";
    std::int32_t result = -1;
    EXPECT_EQ(fastReadUid(result), kGuestUid);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(fake.readSizes, std::vector<DWORD>{20});
    EXPECT_EQ(fake.handleOf(kEncoderPath, kReadWrite), nullptr);
}

TEST_F(WindowsHidTest, ClockWarningIsTheAnsiYesNoBoxInCodePage936) {
    FakeMember& encoder = attachEncoder(0);
    encoder.model.clockOffsetSeconds = 3600;  // the encoder rejects the PC clock
    std::vector<std::uint8_t> uid = kGuestUid;
    EXPECT_EQ(SetCard(uid.data()), 7);

    const std::string gbk = "\xB5\xE7\xC4\xD4\xCA\xB1\xD6\xD3\xD3\xD0\xCE\xF3\xD0\xE8\xD2\xAA"
                            "\xD6\xD8\xD0\xC2\xC9\xE8\xD6\xC3!\r\n"
                            "\xC8\xB7\xB1\xA3\xB5\xE7\xC4\xD4\xB5\xC4\xCA\xB1\xBC\xE4\xB1\xD8"
                            "\xD0\xEB\xD3\xEB\xCA\xB5\xBC\xCA\xCA\xB1\xBC\xE4\xCF\xE0\xB7\xFB\r\n";
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_EQ(fake.boxes[0].owner, nullptr);
    EXPECT_EQ(fake.boxes[0].caption, "");
    EXPECT_EQ(fake.boxes[0].text, gbk);
    EXPECT_EQ(fake.boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
}

TEST_F(WindowsHidTest, ManyCallsLeaveOnlyTheCurrentConnection) {
    attachEncoder(3);
    fake.attach(1, R"(\\?\hid#vid_046d&pid_c52b#keyboard)").vendorId = 0x046D;
    std::int32_t result = -1;
    for (int i = 0; i < 50; ++i) {
        fastReadUid(result);
        ASSERT_EQ(result, 0);
    }
    std::vector<std::uint8_t> uid = kGuestUid;
    EXPECT_EQ(SetCard(uid.data()), 0);  // login, issue and sound: three connects
    EXPECT_EQ(fake.openHandles(), 3u);  // device, read handle, completion event
    EXPECT_EQ(fake.openSets, 0);
    CloseReader();
    EXPECT_EQ(fake.openHandles(), 2u);
}

}  // namespace
