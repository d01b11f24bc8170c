// The encoder's own maintenance commands through the exports, as every way
// to a simulated encoder must carry them (the virtual sockets, uhid, USB):
// the identity the firmware model starts with, and a configuration word
// written and read back.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "NorvikReader.h"
#include "encoder_model.h"

namespace norvik::test {

inline void expectMaintenanceRound() {
    std::array<std::uint8_t, 17> identity{};
    EXPECT_EQ(GetReaderVersion_Ext(identity.data()), 0);
    EXPECT_EQ(identity, sim::EncoderModel{}.identity);

    EXPECT_EQ(WRITE_HWEEPROM(0x0123, 0xBEEF), 0);
    std::array<std::uint8_t, 2> word{};
    EXPECT_EQ(READ_HWEEPROM(0x0123, word.data()), 0);
    EXPECT_EQ(word, (std::array<std::uint8_t, 2>{0xBE, 0xEF}));
}

}  // namespace norvik::test
