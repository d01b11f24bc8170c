// An in-process HID stack for unit tests: interface slots with gaps, devices
// answered by the firmware model or by scripted replies, every output report
// recorded, and faults on demand. Time is the fake's own: a read with nothing
// queued takes its whole wait at once, so tests of a silent encoder do not
// wait 2 s, and a reply due later arrives when the fake's clock reaches it.
//
// The fake notices two callers inside it at once (the library's exports
// must be serialised) and stays whole when that happens: its own state is
// locked, and a handle it does not know is treated as a broken one.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "NorvikReader.h"
#include "encoder_model.h"
#include "link/platform/hid_platform.h"
#include "link/reader_link.h"

namespace norvik::test {

using link::Report;

// The card-login code of the unit tests. No code is built in: FakeHidScope
// puts this one into the environment for the library, and every encoder
// attached to the fake accepts it, as a site sets up both sides.
inline constexpr const char* kTestLoginCode = "5B1E0C47";
sim::Word4 testLoginCode();  // kTestLoginCode as bytes

struct FakeDevice {
    std::uint16_t vendorId = link::kEncoderVendorId;
    std::uint16_t productId = link::kEncoderProductId;
    int inputReportSize = link::kReportSize;
    bool openable = true;  // false: opening it is refused for want of permission
    bool plugged = true;
    bool writeFails = false;  // every write is refused (an input/output error)
    sim::EncoderModel model;
    std::deque<Report> script;  // taken before the model while not empty
    // Replies arrive only after the read gave up: at the start of the next
    // connect, on the handles open then.
    bool late = false;
    std::vector<Report> pending;
    // Late replies to earlier commands that arrive during the next exchange:
    // right after its command is written, ahead of its own reply.
    std::deque<Report> strays;
    // Replies arrive this many milliseconds of the fake's clock after their
    // command; with delayedCommand set, only the replies to that command.
    int replyDelayMs = 0;
    std::optional<std::uint8_t> delayedCommand;
    std::vector<Report> written;
    // Connects that opened this device. With unplugAfterConnects >= 0 the
    // device goes away once that many have opened it: a card login that
    // connects after the export's own connect then finds no encoder.
    int connects = 0;
    int unplugAfterConnects = -1;
    // With unplugAfterWrites > 0 the device is pulled out as that many output
    // reports have reached it: the last of them is recorded, never answered.
    int unplugAfterWrites = -1;
    // With pullOutAtWrite > 0 the device is pulled out just before the write
    // that would be its pullOutAtWrite-th output report: that write fails.
    int pullOutAtWrite = -1;
    // Called with each output report as it reaches the device, before it is
    // answered, to choose how this one is answered (the fields above).
    std::function<void(FakeDevice& device, const Report& command)> onCommand;
};

// True while the calling thread is inside a FakeHid call (the firmware model
// included): work that the fake does for the test, not the library's.
bool insideFakeHid();

class FakeHid : public link::HidPlatform {
public:
    // Puts a device at an interface index; other indexes have no interface.
    FakeDevice& attach(int index);
    FakeDevice& device(int index) { return *slots_.at(index); }
    void detailFailsAt(int index) { detailFails_ = index; }

    // Every report written to any device, oldest first.
    std::vector<Report> written;
    int lastWaitMs = 0;
    std::vector<int> waits;  // the wait of every read, oldest first
    int cancels = 0;
    std::size_t openHandles() const { return handles_.size(); }

    // Every call stays this long in the fake before it does its work, which
    // widens the window in which a second caller would meet the first.
    std::chrono::microseconds dwell{0};
    // A file whose flock the link takes as the encoder lock; empty: no lock.
    std::string lockPath;
    // Connections may be kept from one export to the next, as hidraw and the
    // virtual sockets keep them: a handle serves while its device stays
    // plugged and is not replaced by another attach() at its index.
    bool keeps = false;
    // The reply to another process's command: it reaches every handle open
    // on the device at `index`, as the HID stack queues it for each.
    void replyToAnotherProcess(int index, const Report& reply);
    // Moves the fake's clock on, as a host's pause between two exports.
    void advance(int ms);
    // Calls that came in while another caller was inside the fake.
    int overlaps() const { return overlaps_.load(); }

    link::WalkEnd walkInterfaces(const link::InterfaceVisitor& visit) override;
    link::HidHandle openDevice(const std::string& path) override;
    bool attributes(link::HidHandle device, link::HidAttributes& out) override;
    link::HidHandle openReadHandle(const std::string& path) override;
    std::optional<link::HidAttributes> identify(const std::string& path) override;
    bool write(link::HidHandle device, const std::uint8_t* report) override;
    link::ReadOutcome read(link::HidHandle handle, std::uint8_t* report, int waitMs) override;
    void cancel(link::HidHandle handle) override;
    void close(link::HidHandle handle) override;
    bool stillServes(link::HidHandle handle, const std::string& path) override;
    link::SystemError lastError() const override { return lastError_; }
    std::string lockName(const std::string&) override { return lockPath; }
    std::uint32_t nowMs() override;

    bool enumerating = false;

private:
    class Entry;
    // The walk's steps, each one call into the fake: `visit` opens devices.
    void beginEnumeration();
    bool member(int index, std::string& path);  // false: a gap or an unplugged device
    void endEnumeration();
    struct OpenHandle {
        int index;
        int generation;            // of the device it was opened on
        std::deque<Report> queue;  // input reports that arrived after opening
    };
    struct Due {
        std::uint32_t atMs;  // on the fake's clock
        int index;
        Report reply;
    };
    link::HidHandle open(const std::string& path);
    void deliver(int index, const Report& reply);
    // Delivers the first delayed reply due by `untilMs`, the clock moving to
    // it; false when none is due by then.
    bool deliverNextDue(std::uint32_t untilMs);
    OpenHandle* find(link::HidHandle handle);

    std::map<int, std::unique_ptr<FakeDevice>> slots_;
    std::map<int, int> generations_;  // attach() calls at each index
    std::map<link::HidHandle, OpenHandle> handles_;
    std::vector<Due> due_;  // delayed replies, oldest first
    std::uint32_t nowMs_ = 0;
    link::SystemError lastError_;
    link::HidHandle next_ = 100;
    int detailFails_ = -1;
    std::mutex mutex_;
    std::atomic<int> inside_{0};
    std::atomic<int> overlaps_{0};
};

// Stands in for the host's answer to the clock question for one test: every
// question is kept, with the number of HID handles open while it is asked.
// The library's default handler comes back at the end.
class QuestionRecorder {
public:
    struct Asked {
        std::string caption;
        std::string text;
        std::size_t openHandles;
    };

    explicit QuestionRecorder(const FakeHid& hid);
    ~QuestionRecorder();
    QuestionRecorder(const QuestionRecorder&) = delete;
    QuestionRecorder& operator=(const QuestionRecorder&) = delete;

    std::vector<Asked> asked;

private:
    static std::int32_t NORVIK_CALL answer(const char* caption, const char* text);
    static QuestionRecorder* current_;
    const FakeHid& hid_;
};

// Installs a fake as the link's platform for one test and resets the link
// (buffers zero, no handles) around it.
class FakeHidScope {
public:
    FakeHidScope();
    ~FakeHidScope();
    FakeHid hid;
};

}  // namespace norvik::test
