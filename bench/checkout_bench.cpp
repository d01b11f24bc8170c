// The checkout QR code: scrambling a record and DecodeQrCode, one core.
#include <benchmark/benchmark.h>

#include <cstring>

#include "NorvikReader.h"
#include "checkout/checkout_code.h"

using namespace norvik;

namespace {

// Both benchmarks start from this fixed record, so their figures belong to the same input; fields
// not set here keep their defaults.
checkout::Record sampleRecord() {
    checkout::CheckoutFields fields;
    fields.agent[1] = 0x01;
    fields.handNumber = 2781;
    fields.stamp = 1575162000;
    return checkout::makeRecord(fields);
}

void ScrambleCheckoutRecord(benchmark::State& state) {
    const checkout::Record record = sampleRecord();
    std::uint8_t code[checkout::kCodeSize];
    for (auto _ : state) {
        checkout::scrambleRecord(record.data(), checkout::kRecordSize, code);
        // Without this the compiler could drop a result that nothing reads.
        benchmark::DoNotOptimize(code);
    }
    // kIsRate divides the count by the measured time: 1000000 iterations in 0.5 s show as 2000000
    // per second.
    state.counters["scrambles/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ScrambleCheckoutRecord);

// DecodeQrCode unchains the code in place: each call gets a fresh copy.
void DecodeQrCodeExport(benchmark::State& state) {
    const checkout::Record record = sampleRecord();
    std::uint8_t scrambled[checkout::kCodeSize];
    checkout::scrambleRecord(record.data(), checkout::kRecordSize, scrambled);
    std::uint8_t code[checkout::kCodeSize];
    std::uint8_t decoded[checkout::kDecodedSize];
    for (auto _ : state) {
        // The copy is inside the timed loop, so decodes/s includes its cost.
        std::memcpy(code, scrambled, sizeof code);
        benchmark::DoNotOptimize(DecodeQrCode(code, decoded));
        // Makes the compiler treat the bytes written to memory as used; DoNotOptimize above covers
        // just the returned value.
        benchmark::ClobberMemory();
    }
    state.counters["decodes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(DecodeQrCodeExport);

}  // namespace
