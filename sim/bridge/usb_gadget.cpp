#include "usb_gadget.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <thread>

namespace norvik::sim {
namespace {

constexpr const char* kGadgetRoot = "/sys/kernel/config/usb_gadget";
constexpr const char* kControllerClass = "/sys/class/udc";
constexpr const char* kCharDevices = "/sys/dev/char/";
constexpr const char* kDeviceDirectory = "/dev/";
constexpr const char* kDevNameKey = "DEVNAME=";

// The gadget's tree, relative to its directory, in the order it is made;
// removed in the reverse order.
constexpr const char* kStrings = "strings/0x409";  // US English, the language hosts ask for
constexpr const char* kConfig = "configs/c.1";
constexpr const char* kConfigStrings = "configs/c.1/strings/0x409";
constexpr const char* kFunction = "functions/hid.encoder";
constexpr const char* kFunctionLink = "configs/c.1/hid.encoder";

constexpr const char* kSpeed = "full-speed";  // as the encoder's own controller
constexpr int kIntervalMs = 1;                // where the kernel lets it be set (the attribute "interval")
constexpr std::size_t kReadCapacity = 64;     // a full-speed packet
constexpr std::size_t kHeldReports = 8;
constexpr auto kNodeWait = std::chrono::seconds(2);
constexpr auto kNodeCheckEvery = std::chrono::milliseconds(10);
constexpr auto kHostLetGoWait = std::chrono::seconds(3);  // the host's hub work, slow under emulation; within a 5 s stop

std::string hex4(std::uint16_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << std::setw(4) << std::setfill('0') << value;
    return text.str();
}

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// One attribute written with one write, as configfs wants it.
bool writeAttribute(const std::string& path, const std::string& value) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t written = ::write(fd, value.data(), value.size());
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return written == static_cast<ssize_t>(value.size());
}

std::string readFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Letters, digits, '.', '_' and '-': safe as one path component.
bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
           });
}

std::vector<std::string> directoryNames(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The controllers no gadget is bound to, in name order.
std::vector<std::string> freeControllers() {
    std::vector<std::string> taken;
    for (const std::string& gadget : directoryNames(kGadgetRoot))
        taken.push_back(readFirstLine(std::string(kGadgetRoot) + "/" + gadget + "/UDC"));
    std::vector<std::string> free;
    for (const std::string& controller : directoryNames(kControllerClass))
        if (std::find(taken.begin(), taken.end(), controller) == taken.end()) free.push_back(controller);
    return free;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "none" : text;
}

// Why the kernel refused the HID function, in its own two ways.
const char* functionHint(int reason) {
    if (reason == ENODEV) return ": the kernel serves at most four HID gadgets at once, all are taken";
    if (reason == ENOENT) return ": the usb_f_hid module is not loaded";
    return "";
}

}  // namespace

bool UsbGadget::create(const DeviceIdentity& identity, std::string& error) {
    destroy();
    if (!exists(kGadgetRoot)) {
        error = std::string("there is no ") + kGadgetRoot + ": configfs is not mounted or libcomposite not loaded";
        return false;
    }
    if (!plainName(identity.uniq)) {
        error = "the gadget's serial number \"" + identity.uniq + "\" is not a plain name";
        return false;
    }
    if (!wantedController_.empty() &&
        (!plainName(wantedController_) || !exists(std::string(kControllerClass) + "/" + wantedController_))) {
        error = "no USB device controller is called \"" + wantedController_ + "\" (there are: " +
                joined(directoryNames(kControllerClass)) + ")";
        return false;
    }
    gadget_ = std::string(kGadgetRoot) + "/" + identity.uniq;
    uniq_ = identity.uniq;
    if (build(identity, error) && bind(error) && openFunctionNode(error)) return true;
    destroy();
    return false;
}

// The configfs tree: ids and strings, one configuration, the HID function.
bool UsbGadget::build(const DeviceIdentity& identity, std::string& error) {
    const auto at = [this](const char* relative) { return gadget_ + "/" + relative; };
    if (::mkdir(gadget_.c_str(), 0755) != 0) {
        const bool taken = errno == EEXIST;
        error = errnoText("cannot make the gadget " + gadget_);
        if (taken) gadget_.clear();  // someone else's: not ours to remove
        return false;
    }
    const std::vector<std::uint8_t>& descriptor = encoderReportDescriptor();
    const struct {
        const char* directory;  // relative to the gadget's, "" for its own
        const char* name;
        std::string value;
    } attributes[] = {
        {"", "idVendor", hex4(identity.vendorId)},
        {"", "idProduct", hex4(identity.productId)},
        {"", "max_speed", kSpeed},
        {kStrings, "manufacturer", identity.manufacturer},
        {kStrings, "product", identity.product},
        {kStrings, "serialnumber", identity.uniq},
        {kConfigStrings, "configuration", "encoder"},
        {kFunction, "protocol", "0"},
        {kFunction, "subclass", "0"},
        {kFunction, "report_length", std::to_string(kEncoderReportSize)},
        {kFunction, "report_desc", std::string(descriptor.begin(), descriptor.end())},
    };
    for (const char* directory : {kStrings, kConfig, kConfigStrings, kFunction}) {
        if (::mkdir(at(directory).c_str(), 0755) != 0) {
            const int reason = errno;
            error = errnoText(std::string("cannot make ") + at(directory));
            if (std::strcmp(directory, kFunction) == 0) error += functionHint(reason);
            return false;
        }
    }
    for (const auto& attribute : attributes) {
        if (attribute.value.empty()) continue;  // an empty string stays unset: configfs takes no empty write
        const std::string path = at(attribute.directory) + (*attribute.directory != '\0' ? "/" : "") + attribute.name;
        if (!writeAttribute(path, attribute.value)) {
            error = errnoText("cannot write " + path);
            return false;
        }
    }
    // Older kernels (Debian 12's 6.1) have no such attribute and fix the full-speed interval at 10 ms.
    const std::string interval = at(kFunction) + "/interval";
    if (exists(interval)) writeAttribute(interval, std::to_string(kIntervalMs));
    if (::symlink(at(kFunction).c_str(), at(kFunctionLink).c_str()) != 0) {
        error = errnoText(std::string("cannot link ") + at(kFunctionLink));
        return false;
    }
    return true;
}

// Binding to a controller plugs the device in. Another bridge may take a
// free controller at the same moment: then the next one is tried.
bool UsbGadget::bind(std::string& error) {
    const std::vector<std::string> candidates =
        wantedController_.empty() ? freeControllers() : std::vector<std::string>{wantedController_};
    for (const std::string& controller : candidates) {
        if (writeAttribute(gadget_ + "/UDC", controller)) {
            controller_ = controller;
            return true;
        }
        error = errnoText("cannot bind the gadget to " + controller);
    }
    if (candidates.empty()) error = std::string("no free USB device controller in ") + kControllerClass;
    return false;
}

// /dev/hidgN of the function: the number pair in its "dev" attribute, the
// name in the character device's uevent.
bool UsbGadget::openFunctionNode(std::string& error) {
    const std::string numbers = readFirstLine(gadget_ + "/" + kFunction + "/dev");
    std::string node;
    std::ifstream uevent(kCharDevices + numbers + "/uevent");
    for (std::string line; std::getline(uevent, line);)
        if (line.rfind(kDevNameKey, 0) == 0) node = kDeviceDirectory + line.substr(std::strlen(kDevNameKey));
    if (numbers.empty() || node.empty()) {
        error = "the HID function has no device node";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kNodeWait;
    while ((fd_ = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENOENT &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kNodeCheckEvery);
    if (fd_ < 0) {
        error = errnoText("cannot open " + node);
        return false;
    }
    return true;
}

void UsbGadget::destroy() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    held_.clear();
    if (gadget_.empty()) return;
    // Each step may fail when an earlier one was never made; the rest go on.
    const std::string node = hidrawNode();
    if (writeAttribute(gadget_ + "/UDC", "\n")) waitUntilHostLetGo(node);
    ::unlink((gadget_ + "/" + kFunctionLink).c_str());
    for (const char* directory : {kFunction, kConfigStrings, kConfig, kStrings})
        ::rmdir((gadget_ + "/" + directory).c_str());
    ::rmdir(gadget_.c_str());
    gadget_.clear();
    controller_.clear();
}

// Unbinding is over for the gadget at once, but the host notices the
// disconnect on its own time: pulled out means gone from the host too, as a
// destroyed uhid device is. While the host takes the device apart, its
// sysfs entries may stop naming it before its node is gone: both are waited
// for.
void UsbGadget::waitUntilHostLetGo(const std::string& node) const {
    const auto deadline = std::chrono::steady_clock::now() + kHostLetGoWait;
    while (((!node.empty() && exists(node)) || !hidrawNodeWithUniq(uniq_).empty()) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kNodeCheckEvery);
}

short UsbGadget::pollEvents() const { return static_cast<short>(POLLIN | (held_.empty() ? 0 : POLLOUT)); }

// While the gadget is unbound (unplugged by someone else) reads find
// nothing; it serves again once bound.
DeviceEvent UsbGadget::readEvent() {
    std::uint8_t report[kReadCapacity];
    ssize_t got;
    do {
        got = ::read(fd_, report, sizeof report);
    } while (got < 0 && errno == EINTR);
    if (got > 0) return {DeviceEvent::Kind::Output, std::vector<std::uint8_t>(report, report + got)};
    if (got < 0 && (errno == EAGAIN || errno == ESHUTDOWN || errno == ECONNRESET)) return {};
    return {DeviceEvent::Kind::Closed, {}};
}

bool UsbGadget::sendInput(const std::uint8_t* data, std::size_t size) {
    if (fd_ < 0 || held_.size() >= kHeldReports) return false;
    held_.emplace_back(data, data + size);
    flushInput();
    return true;
}

void UsbGadget::flushInput() {
    while (!held_.empty() && writeHeld()) {
    }
}

// A report the function cannot take now waits (EAGAIN: the previous one is
// not polled yet); one it refuses (no host: unplugged) is dropped, as the
// host would never see it.
bool UsbGadget::writeHeld() {
    const std::vector<std::uint8_t>& report = held_.front();
    ssize_t written;
    do {
        written = ::write(fd_, report.data(), report.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0 && errno == EAGAIN) return false;
    held_.pop_front();
    return true;
}

std::string UsbGadget::hidrawNode() const { return created() ? hidrawNodeWithUniq(uniq_) : std::string(); }

std::string UsbGadget::placeText() const { return "gadget " + gadget_ + " on " + controller_; }

std::string UsbGadget::requirements() const {
    return std::string("it takes root, configfs mounted at /sys/kernel/config, the libcomposite and usb_f_hid "
                       "modules and a USB device controller in ") +
           kControllerClass + ", such as dummy_hcd's virtual one";
}

}  // namespace norvik::sim
