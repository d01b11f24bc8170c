// The library's single link to the encoder: the handles of the current
// connection and the one command and reply buffer that every export shares.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "link/encoder_lock.h"
#include "link/export_lock.h"
#include "link/platform/hid_platform.h"

namespace norvik::link {

using Report = std::array<std::uint8_t, kReportSize>;

constexpr std::uint16_t kEncoderVendorId = 0x10C4;
constexpr std::uint16_t kEncoderProductId = 0x83CD;
constexpr int kReplyWaitMs = 2000;
constexpr std::uint8_t kReportId = 1;
constexpr std::uint8_t kFillByte = 0xFF;

class ReaderLink {
public:
    static ReaderLink& instance();

    // Drops the handles held, then opens the first interface whose
    // identifiers match. Nothing is remembered from one connect to the next.
    bool findReader(std::uint16_t vendorId, std::uint16_t productId);
    bool reconnect() { return findReader(kEncoderVendorId, kEncoderProductId); }

    // One output report from the command buffer; a failed write shows up
    // only as a missed reply.
    void sendCommand();
    // Lays the 0xFF fill, then reads one input report within 2000 ms. With
    // an echo given, a report that echoes another command (a late reply to
    // an earlier, timed-out one) is set aside and the wait goes on until the
    // same deadline; none with that echo is a missed reply.
    void receiveReply(std::optional<std::uint8_t> echo = std::nullopt);

    // Closes the device handle; the read handle stays until the next connect.
    void closeDevice();

    Report& command() { return command_; }
    const Report& reply() const { return reply_; }

    // An export's hold (EncoderHold): the encoder lock that a connect
    // takes within it is held until the outermost hold ends.
    void beginExport() { ++exportDepth_; }
    void endExport();
    // Drops the encoder lock at once, for the time a person is asked the
    // clock question; a later connect of the same export takes it again.
    void releaseEncoder() { encoderLock_.release(); }

    // Tests: replace the platform chosen at every connect (nullptr restores).
    void setPlatformOverride(HidPlatform* platform) { override_ = platform; }
    // Tests: back to the state of a freshly loaded library.
    void resetForTesting();

private:
    ReaderLink() = default;
    HidPlatform& choosePlatform();
    void closeHandles();
    bool lockEncoder(HidPlatform& hid, const std::string& path);

    HidPlatform* override_ = nullptr;
    HidPlatform* platform_ = nullptr;  // the backend that opened the handles
    HidHandle device_ = kNoHandle;
    HidHandle read_ = kNoHandle;
    Report command_{};
    Report reply_{};
    EncoderLock encoderLock_;
    int exportDepth_ = 0;
};

// Held for the whole of an export, nested exports included (a card login
// and its command, the checkout builders' calls), after the export lock.
class EncoderHold {
public:
    EncoderHold() { ReaderLink::instance().beginExport(); }
    ~EncoderHold() { ReaderLink::instance().endExport(); }
    EncoderHold(const EncoderHold&) = delete;
    EncoderHold& operator=(const EncoderHold&) = delete;
};

// What an export holds while it runs, taken in this order: the export lock,
// then the encoder hold.
class ExportScope {
public:
    ExportScope() : guard_(exportLock()) {}

private:
    std::lock_guard<ExportLock> guard_;
    EncoderHold hold_;
};

}  // namespace norvik::link
