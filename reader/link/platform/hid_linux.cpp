// placeholder, replaced by the real backend
#include "link/platform/hid_platform.h"
namespace norvik::link {
namespace {
class NoHid : public HidPlatform {
public:
    void beginEnumeration() override {}
    MemberLookup member(int, std::string&) override { return MemberLookup::NoInterface; }
    void endEnumeration() override {}
    HidHandle openDevice(const std::string&) override { return kNoHandle; }
    bool attributes(HidHandle, HidAttributes&) override { return false; }
    HidHandle openReadHandle(const std::string&) override { return kNoHandle; }
    void write(HidHandle, const std::uint8_t*) override {}
    ReadOutcome read(HidHandle, std::uint8_t*, int) override { return ReadOutcome::Failed; }
    void cancel(HidHandle) override {}
    void close(HidHandle) override {}
};
}
HidPlatform& nativeHidPlatform() { static NoHid hid; return hid; }
HidPlatform& virtualHidPlatform(const std::string&) { return nativeHidPlatform(); }
}
