// Every export that takes a buffer pointer, one pointer at a time set to
// null: the result is -1 and nothing is sent. The exports come from
// reader/exports.list (see exports_table.inc, written from it by CMake) and
// their argument lists from the public header, so a newly listed export is
// covered without touching this file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "NorvikReader.h"
#include "fake_hid.h"

using namespace norvik::test;

namespace {

constexpr std::size_t kBufferSize = 64;  // more than any export reads or writes

// A buffer argument, as opposed to a number or the question handler.
template <typename T>
constexpr bool isBuffer = std::is_pointer_v<T> && !std::is_function_v<std::remove_pointer_t<T>>;

template <typename T>
T argument(bool null, std::uint8_t* buffer) {
    if constexpr (isBuffer<T>) {
        return null ? nullptr : static_cast<T>(static_cast<void*>(buffer));
    } else {
        return T{};
    }
}

template <typename R, typename... A, std::size_t... I>
R callWithNullAt(R(NORVIK_CALL* fn)(A...), std::size_t nullAt, std::index_sequence<I...>) {
    static std::uint8_t buffers[sizeof...(A) + 1][kBufferSize];
    return fn(argument<A>(I == nullAt, buffers[I])...);
}

class NullBufferTest : public ::testing::Test {
protected:
    NullBufferTest() { encoder.model.place(norvik::sim::Wristband{}); }

    // Calls the export once for each of its buffer arguments.
    template <typename R, typename... A>
    void check(const char* name, R(NORVIK_CALL* fn)(A...)) {
        if constexpr (!std::is_void_v<R> && sizeof...(A) > 0) {
            constexpr bool buffers[] = {isBuffer<A>..., false};
            for (std::size_t at = 0; at < sizeof...(A); ++at) {
                if (!buffers[at]) continue;
                SCOPED_TRACE(std::string(name) + ", argument " + std::to_string(at + 1));
                EXPECT_EQ(callWithNullAt(fn, at, std::index_sequence_for<A...>{}), -1);
                EXPECT_TRUE(scope.hid.written.empty());
                EXPECT_EQ(encoder.connects, 0);
                ++checked;
            }
        }
    }

    FakeHidScope scope;
    FakeDevice& encoder = scope.hid.attach(0);
    int checked = 0;
};

TEST_F(NullBufferTest, EveryBufferOfEveryExportGivesMinusOneWithoutAnyExchange) {
#define NORVIK_EXPORT(name) check(#name, &name);
#include "exports_table.inc"
#undef NORVIK_EXPORT
    EXPECT_GT(checked, 0) << "no export with a buffer was found in the list";
}

}  // namespace
