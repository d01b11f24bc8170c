#include "fake_hid.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "NorvikReader.h"
#include "settings/login_code.h"
#include "support/environment.h"
#include "support/reader_seams.h"

namespace norvik::test {
namespace {
// Per thread, so insideFakeHid() tells only whether the calling thread is in the fake.
thread_local int depth = 0;
}

bool insideFakeHid() { return depth > 0; }

// One call into the fake: counts the callers inside, waits the dwell, then
// takes the fake's own lock.
class FakeHid::Entry {
public:
    explicit Entry(FakeHid& hid) : hid_(hid) {
        ++depth;
        // Counted before the lock is taken: a second caller arriving during the first one's dwell
        // finds 1 inside and records an overlap, though the lock would then keep them apart.
        if (hid_.inside_.fetch_add(1) > 0) ++hid_.overlaps_;
        if (hid_.dwell.count() > 0) std::this_thread::sleep_for(hid_.dwell);
        hid_.mutex_.lock();
    }
    ~Entry() {
        hid_.mutex_.unlock();
        --hid_.inside_;
        --depth;
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

private:
    FakeHid& hid_;
};

sim::Word4 testLoginCode() {
    settings::LoginCode code{};
    settings::parseLoginCode(kTestLoginCode, code);
    return code;
}

FakeDevice& FakeHid::attach(int index) {
    ++generations_[index];
    auto& slot = slots_[index];
    slot = std::make_unique<FakeDevice>();
    slot->model.loginCode = testLoginCode();
    return *slot;
}

// Member indexes as on Windows: gaps are passed over, the first 128 looked
// at, and an undelivered path (detailFailsAt) ends the walk.
link::WalkEnd FakeHid::walkInterfaces(const link::InterfaceVisitor& visit) {
    // The walk takes the lock step by step and does not hold it around visit(), which may itself
    // call into the fake.
    beginEnumeration();
    link::WalkEnd end;
    std::string path;
    for (int index = 0; index < link::kMaxInterfaceMembers; ++index) {
        // Tested before the slot is looked up, so the walk ends here even if no device has this
        // index.
        if (index == detailFails_) {
            end.undeliveredPath = index;
            break;
        }
        if (member(index, path) && visit(path)) break;
    }
    endEnumeration();
    return end;
}

void FakeHid::beginEnumeration() {
    const Entry entry(*this);
    enumerating = true;
    for (auto& [index, dev] : slots_) {
        // Replies held back by `late` come out now, to the handles open at this moment; with none
        // open they are lost.
        for (const Report& r : dev->pending) deliver(index, r);
        dev->pending.clear();
    }
}

void FakeHid::deliver(int index, const Report& reply) {
    // As a HID stack does: every handle open on the device gets the report.
    for (auto& [h, open] : handles_)
        if (open.index == index) open.queue.push_back(reply);
}
// Delivers the earliest scheduled reply if it is due by untilMs and moves the clock to it. The
// caller must hold the lock.
bool FakeHid::deliverNextDue(std::uint32_t untilMs) {
    if (due_.empty()) return false;
    const auto next =
        std::min_element(due_.begin(), due_.end(), [](const Due& a, const Due& b) { return a.atMs < b.atMs; });
    if (next->atMs > untilMs) return false;
    nowMs_ = std::max(nowMs_, next->atMs);
    // Copied, because erase() makes `next` invalid.
    const Due due = *next;
    due_.erase(next);
    // A reply from a device unplugged meanwhile is dropped, but the result is still true so that
    // the caller goes on to the next one.
    if (slots_.at(due.index)->plugged) deliver(due.index, due.reply);
    return true;
}

void FakeHid::advance(int ms) {
    const Entry entry(*this);
    const std::uint32_t until = nowMs_ + static_cast<std::uint32_t>(ms);
    // From 100, advance(50) delivers replies due at 120 and 150, leaves one due at 151, and ends
    // at 150.
    while (deliverNextDue(until)) {
    }
    nowMs_ = until;
}

std::uint32_t FakeHid::nowMs() {
    const Entry entry(*this);
    return nowMs_;
}

void FakeHid::endEnumeration() {
    const Entry entry(*this);
    enumerating = false;
}

FakeHid::OpenHandle* FakeHid::find(link::HidHandle handle) {
    const auto found = handles_.find(handle);
    return found == handles_.end() ? nullptr : &found->second;
}

bool FakeHid::member(int index, std::string& path) {
    const Entry entry(*this);
    const auto slot = slots_.find(index);
    if (slot == slots_.end() || !slot->second->plugged) return false;
    // The path is just the index as text; open() turns it back into a number.
    path = std::to_string(index);
    return true;
}

link::HidHandle FakeHid::open(const std::string& path) {
    const int index = std::stoi(path);
    FakeDevice& dev = *slots_.at(index);
    if (!dev.plugged) {
        lastError_ = link::SystemError{ENOENT, false, "no such file or directory", path, {}};
        return link::kNoHandle;
    }
    if (!dev.openable) {
        lastError_ = link::SystemError{EACCES, true, "permission denied", path, "owner root, group root, mode 0600"};
        return link::kNoHandle;
    }
    handles_[next_] = OpenHandle{index, generations_[index], {}};
    return next_++;
}

link::HidHandle FakeHid::openDevice(const std::string& path) {
    const Entry entry(*this);
    FakeDevice& dev = *slots_.at(std::stoi(path));
    // With unplugAfterConnects at 2, two opens succeed and the third finds the device gone. A
    // negative value turns this off, and read handles do not count.
    if (dev.unplugAfterConnects >= 0 && dev.connects >= dev.unplugAfterConnects) dev.plugged = false;
    const link::HidHandle handle = open(path);
    if (handle != link::kNoHandle) ++dev.connects;
    return handle;
}
link::HidHandle FakeHid::openReadHandle(const std::string& path) {
    const Entry entry(*this);
    return open(path);
}

bool FakeHid::attributes(link::HidHandle handle, link::HidAttributes& out) {
    const Entry entry(*this);
    const OpenHandle* open = find(handle);
    if (open == nullptr) return false;
    const FakeDevice& dev = *slots_.at(open->index);
    out.vendorId = dev.vendorId;
    out.productId = dev.productId;
    out.inputReportSize = dev.inputReportSize;
    return true;
}

// As hidraw does from sysfs: the identifiers of any device still plugged.
std::optional<link::HidAttributes> FakeHid::identify(const std::string& path) {
    const Entry entry(*this);
    const FakeDevice& dev = *slots_.at(std::stoi(path));
    if (!dev.plugged) return std::nullopt;
    link::HidAttributes ids;
    ids.vendorId = dev.vendorId;
    ids.productId = dev.productId;
    return ids;
}

bool FakeHid::write(link::HidHandle handle, const std::uint8_t* bytes) {
    const Entry entry(*this);
    const OpenHandle* open = find(handle);
    if (open == nullptr) {
        lastError_ = link::SystemError{EBADF, false, "bad file descriptor", {}, {}};
        return false;
    }
    const int index = open->index;
    FakeDevice& dev = *slots_.at(index);
    if (dev.pullOutAtWrite == static_cast<int>(dev.written.size()) + 1) dev.plugged = false;
    if (!dev.plugged || dev.writeFails) {
        lastError_ = dev.plugged ? link::SystemError{EIO, false, "input/output error", {}, {}}
                                 : link::SystemError{ENODEV, false, "no such device", {}, {}};
        return false;
    }
    Report report;
    std::memcpy(report.data(), bytes, report.size());
    written.push_back(report);
    dev.written.push_back(report);
    if (dev.onCommand) dev.onCommand(dev, report);
    if (dev.unplugAfterWrites > 0 && static_cast<int>(dev.written.size()) >= dev.unplugAfterWrites) {
        dev.plugged = false;
        return true;
    }
    for (const Report& stray : dev.strays) deliver(index, stray);
    dev.strays.clear();

    std::optional<Report> reply;
    if (!dev.script.empty()) {
        reply = dev.script.front();
        dev.script.pop_front();
    } else {
        reply = dev.model.handle(report);
    }
    if (!reply) return true;
    const bool delayed = dev.replyDelayMs > 0 && (!dev.delayedCommand || *dev.delayedCommand == report[1]);
    if (dev.late) {
        dev.pending.push_back(*reply);
    } else if (delayed) {
        due_.push_back(Due{nowMs_ + static_cast<std::uint32_t>(dev.replyDelayMs), index, *reply});
    } else {
        deliver(index, *reply);
    }
    return true;
}

// Waits on the fake's clock: a reply due within the wait arrives, the clock
// moving to it; with none, the whole wait passes at once.
link::ReadOutcome FakeHid::read(link::HidHandle handle, std::uint8_t* report, int waitMs) {
    const Entry entry(*this);
    lastWaitMs = waitMs;
    waits.push_back(waitMs);
    // A negative wait counts as zero, which still yields reports already queued or due. At 1000
    // with a wait of 200, a reply due at 1150 is returned with the clock at 1150; with a wait of
    // 100 the read times out at 1100 and the reply stays scheduled.
    const std::uint32_t deadline = nowMs_ + static_cast<std::uint32_t>(std::max(waitMs, 0));
    for (;;) {
        OpenHandle* open = find(handle);
        // Checked before the queue, so reports still queued are not readable once the device is
        // unplugged.
        if (open == nullptr || !slots_.at(open->index)->plugged) {
            lastError_ = link::SystemError{ENODEV, false, "no such device", {}, {}};
            return link::ReadOutcome::Failed;
        }
        if (!open->queue.empty()) {
            std::memcpy(report, open->queue.front().data(), link::kReportSize);
            open->queue.pop_front();
            return link::ReadOutcome::Report;
        }
        // The reply delivered may belong to another device, so the loop looks at its own queue
        // again.
        if (!deliverNextDue(deadline)) break;  // nothing more comes within the wait
    }
    nowMs_ = deadline;
    return link::ReadOutcome::TimedOut;
}

void FakeHid::cancel(link::HidHandle) {
    const Entry entry(*this);
    ++cancels;
}

void FakeHid::close(link::HidHandle handle) {
    const Entry entry(*this);
    // Unread reports go with the handle.
    handles_.erase(handle);
}

bool FakeHid::stillServes(link::HidHandle handle, const std::string& path) {
    const Entry entry(*this);
    const OpenHandle* open = find(handle);
    if (!keeps || open == nullptr || std::to_string(open->index) != path) return false;
    return slots_.at(open->index)->plugged && open->generation == generations_[open->index];
}

void FakeHid::replyToAnotherProcess(int index, const Report& reply) {
    const Entry entry(*this);
    deliver(index, reply);
}

QuestionRecorder* QuestionRecorder::current_ = nullptr;

QuestionRecorder::QuestionRecorder(const FakeHid& hid) : hid_(hid) {
    // Set before the handler is installed, and cleared after it is removed, so that a question
    // finds its recorder. Only one recorder can be current.
    current_ = this;
    SetQuestionHandler(&QuestionRecorder::answer);
}

QuestionRecorder::~QuestionRecorder() {
    SetQuestionHandler(nullptr);
    current_ = nullptr;
}

// Static because the handler is a plain function pointer; current_ leads it to the recorder. The
// open handles are noted at the moment of the question.
std::int32_t NORVIK_CALL QuestionRecorder::answer(const char* caption, const char* text) {
    constexpr std::int32_t kNo = 7;
    if (current_ != nullptr)
        current_->asked.push_back(Asked{caption != nullptr ? caption : "(null)",
                                        text != nullptr ? text : "(null)", current_->hid_.openHandles()});
    return kNo;
}

namespace {
// No settings file of the machine running the tests takes part in them.
const settings::SettingsPlaces kNoSettingsFiles{};
}  // namespace

FakeHidScope::FakeHidScope() {
    setSettingsPlaces(&kNoSettingsFiles);
    setEnvironment("NORVIK_CARD_LOGIN_CODE", kTestLoginCode);
    resetLink();
    setHidPlatform(&hid);
}

FakeHidScope::~FakeHidScope() {
    setSettingsPlaces(nullptr);
    unsetEnvironment("NORVIK_CARD_LOGIN_CODE");
    resetLink();
    setHidPlatform(nullptr);
}

}  // namespace norvik::test
