// The connection kept from one export to the next, over the virtual HID
// sockets: the cases of support/kept_link_cases.h with encoders that are
// norvik-encoder-sim processes serving one directory (the real-kernel test
// runs the same cases over uhid and USB).
#include <stdlib.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "NorvikReader.h"
#include "support/kept_link_cases.h"
#include "support/open_count.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

#ifndef NORVIK_ENCODER_SIM_PATH
#error "the build must define NORVIK_ENCODER_SIM_PATH"
#endif

namespace {

using norvik::test::EncoderSim;
using norvik::test::TempDir;
using norvik::test::kept::Case;
using norvik::test::kept::hexText;
using norvik::test::kept::Uid;

constexpr const char* kLoginCode = "3D5A7C91";

// A simulator serving the socket `name` of the directory, with a guest
// wristband on its antenna.
class SocketEncoder final : public norvik::test::kept::Encoder {
public:
    SocketEncoder(const std::string& directory, const std::string& name, const Uid& wristband) {
        started_ = sim_.start(directory, {"--name", name}) &&
                   sim_.command("place guest " + hexText(wristband)).rfind("ok", 0) == 0;
    }

    bool started() const override { return started_; }
    std::string command(const std::string& line) override { return sim_.command(line); }
    bool pullOut() override { return sim_.command("unplug") == "ok: unplugged"; }
    bool plugIn() override { return sim_.command("plug").rfind("ok: listening", 0) == 0; }

private:
    EncoderSim sim_{NORVIK_ENCODER_SIM_PATH};
    bool started_ = false;
};

class KeptLinkOverSockets : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ::setenv("NORVIK_CARD_LOGIN_CODE", kLoginCode, 1);
        ::setenv("NORVIK_VIRTUAL_HID_DIR", dir_.path().c_str(), 1);
        norvik::test::countConnectionsUnder(dir_.path());
    }
    void TearDown() override {
        CloseReader();
        ::unsetenv("NORVIK_VIRTUAL_HID_DIR");
        ::unsetenv("NORVIK_CARD_LOGIN_CODE");
    }

    TempDir dir_;
};

// The walk takes the directory's entries by name: e0, e1, ...
TEST_P(KeptLinkOverSockets, Holds) {
    norvik::test::kept::Rig rig([this](int place, const Uid& wristband) {
        return std::make_unique<SocketEncoder>(dir_.path(), "e" + std::to_string(place), wristband);
    });
    GetParam().run(rig);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptLinkOverSockets, ::testing::ValuesIn(norvik::test::kept::cases()),
                         [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

}  // namespace
