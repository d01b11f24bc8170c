// No export allocates on the heap in its course. This program replaces the
// global operator new to count the allocations made during one call of an
// export of each kind; what the in-process HID fake and the firmware model
// allocate for the test is not the library's and is left out.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "NorvikReader.h"
#include "fake_hid.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* allocate(std::size_t size) {
    if (counting.load() && !norvik::test::insideFakeHid()) ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace norvik::test;

struct ExportCall {
    const char* name;
    std::int32_t (*call)();
    bool exchanges = true;  // talks to the encoder
};

void PrintTo(const ExportCall& c, std::ostream* os) { *os << c.name; }

std::uint8_t buffer[64];
char text[64];

class AllocationTest : public ::testing::TestWithParam<ExportCall> {
protected:
    AllocationTest() {
        encoder.model.place(norvik::sim::Wristband::of(norvik::sim::WristbandKind::Guest, {0x00, 0xA1, 0xC3, 0x0D}));
    }

    // Allocations made by the library during one call.
    static long countedCall() {
        allocations = 0;
        counting = true;
        GetParam().call();
        counting = false;
        return allocations.load();
    }

    FakeHidScope scope;
    FakeDevice& encoder = scope.hid.attach(0);
};

TEST_P(AllocationTest, OneCallAllocatesNothing) {
    countedCall();  // first-use work of the C library (time zone) aside
    const std::size_t before = scope.hid.written.size();
    EXPECT_EQ(countedCall(), 0);
    EXPECT_EQ(scope.hid.written.size() > before, GetParam().exchanges);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, AllocationTest,
    ::testing::Values(
        ExportCall{"Sound", [] { return RDSound(1); }},
        ExportCall{"Identity", [] { return GetReaderVersion_Ext(buffer); }},
        ExportCall{"ClockText", [] { return pbGetRTC(text); }},
        ExportCall{"ConfigurationWord", [] { return READ_HWEEPROM(7, buffer); }},
        ExportCall{"CardReadWithLogin", [] { return ReadRFID(buffer); }},
        ExportCall{"TextTwin", [] { return pbReadRFID(text); }},
        ExportCall{"RecordWrite", [] {
                       std::uint8_t record[4] = {0x12, 0x34, 0x56, 0x26};
                       return SetHandId(record);
                   }},
        ExportCall{"IssueWithStampAndSound", [] {
                       std::uint8_t uid[4] = {0x00, 0xA1, 0xC3, 0x0D};
                       return SetCard(uid);
                   }},
        ExportCall{"ComputedPayload", [] {
                       std::uint8_t uid[4] = {0x00, 0xA1, 0xC3, 0x0D};
                       return SetCardTime(uid, 1);
                   }},
        ExportCall{"ComputedReply", [] { return GetValidTime(buffer); }},
        ExportCall{"TwoCommands", [] { return ClearCardGetPWD(buffer); }},
        ExportCall{"CheckoutText", [] { return pbBulidQrCodeStr(text); }},
        ExportCall{"Decode", [] { return DecodeQrCode(buffer, buffer + 26); }, false}),
    [](const ::testing::TestParamInfo<ExportCall>& row) { return std::string(row.param.name); });

}  // namespace
