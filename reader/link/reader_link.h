// The library's single link to the encoder: the handles of the current
// connection and the one command and reply buffer that every export shares.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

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
// A report's layout: byte 0 the report identifier, byte 1 the command (in a
// reply its echo), byte 2 a reply's status.
constexpr int kEchoByte = 1;
constexpr int kStatusByte = 2;
// After a missed reply, the next exchange first reads and throws away what
// arrives until this long after the wait ran out, so that a reply that late
// is never taken for the reply to a later command (README.md, "Late
// replies", where the choice is measured).
constexpr int kLateReplySettleMs = 500;

// What the last connect found, for the cause of one that found nothing: how
// far it looked, and the encoder it passed over and why.
struct ConnectReport {
    enum class PassedOver {
        Nothing,
        ReportSize,  // the encoder's identifiers, but input reports of another length
        Unopened,    // the encoder's identifiers (or a refused permission), but it cannot be opened
        Busy,        // another process kept the encoder locked for the whole wait
    };

    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    bool kept = false;             // the encoder is the last connect's, its connection used again
    int looked = 0;                // interfaces looked at
    bool listed = true;            // false: the list of interfaces could not be read (error says why)
    int undeliveredPath = -1;      // the walk ended at this member: its path was not delivered
    PassedOver passedOver = PassedOver::Nothing;
    std::string path;              // the encoder passed over
    int reportSize = 0;            // its input report length (ReportSize)
    int lockWaitMs = 0;            // how long a busy lock was waited for
    SystemError error;             // why it was passed over, or why the list could not be read
    SystemError lockError;         // the found encoder could not be locked: the export went on without
    std::string where;             // where the walk looked, after "HID interfaces"
};

// How the last exchange went, for the cause of the export's outcome.
struct ExchangeReport {
    enum class Outcome {
        Replied,       // a reply was taken
        NotSent,       // the command did not go out (error says why)
        NoReply,       // the wait ran out
        Disconnected,  // a read failed: the encoder went away mid-exchange (error says why)
    };

    Outcome outcome = Outcome::Replied;
    std::uint8_t command = 0;
    int setAside = 0;   // replies to other commands set aside while waiting
    int discarded = 0;  // late replies thrown away before the command went out
    int dropped = 0;    // reports queued on a kept connection, dropped before the command went out
    SystemError error;
};

class ReaderLink {
public:
    static ReaderLink& instance();

    // Walks the interfaces and connects to the first whose identifiers
    // match. Where the backend can keep a connection (hidraw, the virtual
    // sockets), the last connect's is used again when the walk picks the
    // same device and it has not hung up, in the process that opened it;
    // otherwise it is closed and the encoder opened afresh. Nothing else is
    // remembered from one connect to the next but a missed reply (see
    // sendCommand). A connect that finds nothing holds no handle afterwards
    // and sets the calling thread's cause (link/cause.h) from its report.
    bool findReader(std::uint16_t vendorId, std::uint16_t productId);
    bool reconnect() { return findReader(kEncoderVendorId, kEncoderProductId); }

    // One output report from the command buffer. On a kept connection, the
    // reports queued on it are read and dropped first: another process's
    // replies since the last export. After a missed reply, what arrives
    // within kLateReplySettleMs of it is read and thrown away first. A failed
    // write is noticed: the reply that follows is a missed one at once,
    // without the wait; the first write on a kept connection that fails
    // because the encoder went away since is sent once more, on a fresh
    // connect.
    void sendCommand();
    // Lays the 0xFF fill, then reads one input report within 2000 ms. With
    // an echo given, a report that echoes another command (a late reply to
    // an earlier, timed-out one) is set aside and the wait goes on until the
    // same deadline; none with that echo is a missed reply.
    void receiveReply(std::optional<std::uint8_t> echo = std::nullopt);

    const ConnectReport& connectReport() const { return connect_; }
    const ExchangeReport& exchangeReport() const { return exchange_; }

    // Closes the device handle; the read handle stays until the next connect.
    void closeDevice();
    // CloseReader: closes the device handle, and a connection that would be
    // kept whole (its read handle too).
    void closeReader();

    Report& command() { return command_; }
    const Report& reply() const { return reply_; }

    // An export's hold (EncoderHold): the encoder lock that a connect
    // takes within it is held until the outermost hold ends.
    void beginExport() { ++exportDepth_; }
    void endExport();
    // Drops the encoder lock at once, for the time a person is asked the
    // clock question; a later connect of the same export takes it again.
    void releaseEncoder() { encoderLock_.release(); }

private:
    // The seam of the unit tests' own build of the library
    // (norvik_reader_testing, tests/support/reader_seams.h): a platform in
    // place of the chosen one (override_), the lock wait, and the link as
    // freshly loaded. The library itself defines and calls none of it.
    friend struct ReaderLinkSeam;

    ReaderLink() = default;
    HidPlatform& choosePlatform();
    void closeHandles();
    bool mayKeep(const HidPlatform& hid) const;
    bool tryInterface(HidPlatform& hid, const std::string& path, std::uint16_t vendorId, std::uint16_t productId);
    bool useKept(HidPlatform& hid, const std::string& path);
    void connected(HidPlatform& hid, HidHandle device, const std::string& path);
    bool lockEncoder(HidPlatform& hid, const std::string& path);
    void dropQueuedReports();
    bool goneSinceConnect();
    void passOver(ConnectReport::PassedOver why, const std::string& path, const SystemError& error);
    void settleAfterMissedReply();
    void missedReply(ExchangeReport::Outcome outcome);

    HidPlatform* override_ = nullptr;
    HidPlatform* platform_ = nullptr;  // the backend that opened the handles
    HidHandle device_ = kNoHandle;
    HidHandle read_ = kNoHandle;
    // The connection's device path; whether the backend may keep it for the
    // next export; the process that opened it; and, for one taken over from
    // an earlier export, whether nothing has been written on it yet.
    std::string path_;
    bool keeps_ = false;
    std::uint32_t openedBy_ = 0;
    bool keptUnwritten_ = false;
    Report command_{};
    Report reply_{};
    EncoderLock encoderLock_;
    int lockWaitMs_ = kEncoderLockWaitMs;
    int exportDepth_ = 0;
    ConnectReport connect_;
    ExchangeReport exchange_;
    SystemError readHandleError_;  // why the read handle of the connection could not be opened
    bool replyMissed_ = false;     // a reply may still come: the next exchange settles first
    std::uint32_t missedAtMs_ = 0;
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
