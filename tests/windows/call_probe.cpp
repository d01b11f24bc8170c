// The calling-convention probe. Loads the DLL given as the argument and calls
// every export of the export list, then has the library (linked in, over the
// in-process fake HID) call a registered question handler. On 32-bit Windows
// the calls go through an assembly thunk: each must pop exactly its argument
// bytes (__stdcall) and keep ebx, esi, edi and ebp, and the handler is a
// __stdcall function. Prints one line per failure and exits 1 on any.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "NorvikReader.h"
#include "fake_hid.h"

#if defined(__i386__)
// probe_call.S: the arguments pushed right to left, then the call, with the
// stack pointer and the callee-saved registers recorded around it.
extern "C" {
std::int32_t norvik_probe_call(const void* function, const std::uint32_t* args, std::uint32_t count);
extern struct ProbeState {
    std::uint32_t espBefore;
    std::uint32_t espAfter;
    std::uint32_t ebx;
    std::uint32_t esi;
    std::uint32_t edi;
    std::uint32_t ebp;
} norvik_probe_state;
}
#endif

namespace {

struct Export {
    const char* name;
    std::uint32_t stackBytes;
};

const Export kExports[] = {
#include "probe_exports.inc"
};

#if defined(__i386__)
// The marker values the thunk loads before each call.
constexpr std::uint32_t kEbx = 0x0B0B0B0B;
constexpr std::uint32_t kEsi = 0x05150515;
constexpr std::uint32_t kEdi = 0x0D1D0D1D;
constexpr std::uint32_t kEbp = 0x0E0B0E0B;
#endif

int failures = 0;
int questions = 0;

std::int32_t NORVIK_CALL answerQuestion(const char* /*caption*/, const char* /*text*/) {
    ++questions;
    return 7;
}

#if defined(__i386__)
// Calls one function with stackBytes / 4 arguments, all `argument` but the
// second, which is `second`, and checks the convention.
std::int32_t probe(const char* name, const void* function, std::uint32_t stackBytes,
                   std::uintptr_t argument, std::uintptr_t second) {
    std::vector<std::uint32_t> args(stackBytes / 4, static_cast<std::uint32_t>(argument));
    if (args.size() > 1) args[1] = static_cast<std::uint32_t>(second);
    const std::int32_t result =
        norvik_probe_call(function, args.data(), static_cast<std::uint32_t>(args.size()));
    const ProbeState& s = norvik_probe_state;
    const std::uint32_t popped = s.espAfter - s.espBefore;
    if (popped != stackBytes) {
        std::printf("%s: popped %u bytes of arguments, not %u\n", name, popped, stackBytes);
        ++failures;
    }
    if (s.ebx != kEbx || s.esi != kEsi || s.edi != kEdi || s.ebp != kEbp) {
        std::printf("%s: callee-saved registers changed: ebx %08x esi %08x edi %08x ebp %08x\n",
                    name, s.ebx, s.esi, s.edi, s.ebp);
        ++failures;
    }
    return result;
}
#else
// 64-bit Windows has one convention, in which the caller removes the
// arguments: the export is called with four, its own in the first registers.
std::int32_t probe(const char* /*name*/, const void* function, std::uint32_t /*stackBytes*/,
                   std::uintptr_t argument, std::uintptr_t second) {
    using Call = std::int32_t (*)(std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t);
    Call call = nullptr;
    std::memcpy(&call, &function, sizeof call);
    return call(argument, second, argument, argument);
}
#endif

std::int32_t probe(const char* name, const void* function, std::uint32_t stackBytes, std::uintptr_t argument) {
    return probe(name, function, stackBytes, argument, argument);
}

std::uintptr_t addressOf(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

// Every export of the DLL; buffers point into one zeroed scratch block, the
// question handler argument is the __stdcall handler, and GetLastCause gets
// the block's size as its second argument.
void probeDll(const char* path) {
    const HMODULE dll = LoadLibraryA(path);
    if (dll == nullptr) {
        std::printf("%s: cannot be loaded (error %lu)\n", path, GetLastError());
        ++failures;
        return;
    }
    static std::uint8_t scratch[256];
    const auto handler = reinterpret_cast<const void*>(&answerQuestion);
    int probed = 0;
    for (const Export& e : kExports) {
        const auto function = reinterpret_cast<const void*>(GetProcAddress(dll, e.name));
        if (function == nullptr) {
            std::printf("%s: not exported\n", e.name);
            ++failures;
            continue;
        }
        const std::string name = e.name;
        const std::uintptr_t argument = addressOf(name == "SetQuestionHandler" ? handler : scratch);
        probe(e.name, function, e.stackBytes, argument, name == "GetLastCause" ? sizeof scratch : argument);
        ++probed;
    }
    // Leave the default presenter in place for the rest of the process.
    probe("SetQuestionHandler(NULL)", reinterpret_cast<const void*>(GetProcAddress(dll, "SetQuestionHandler")), 4, 0);
    std::printf("%d exports of %s called\n", probed, path);
}

// The library calls the registered handler when the encoder rejects the PC
// clock: SetCard over the in-process fake, through the thunk.
void probeQuestionHandler() {
    norvik::test::FakeHidScope scope;
    norvik::test::FakeDevice& encoder = scope.hid.attach(0);
    encoder.model.clockOffsetSeconds = 3600;
    norvik::sim::Wristband band;
    band.uid = {0x00, 0xA1, 0xC3, 0x0D};
    encoder.model.place(band);
    std::uint8_t uid[4] = {0x00, 0xA1, 0xC3, 0x0D};

    probe("SetQuestionHandler (linked)", reinterpret_cast<const void*>(&SetQuestionHandler), 4,
          addressOf(reinterpret_cast<const void*>(&answerQuestion)));
    const std::int32_t result =
        probe("SetCard answered by the handler", reinterpret_cast<const void*>(&SetCard), 4, addressOf(uid));
    probe("SetQuestionHandler(NULL) (linked)", reinterpret_cast<const void*>(&SetQuestionHandler), 4, 0);
    if (result != 7 || questions != 1) {
        std::printf("SetCard: result %d and %d questions, not 7 and 1\n", result, questions);
        ++failures;
    }
    std::printf("the question handler was called %d time(s)\n", questions);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: call_probe NorvikReader_Pub.dll\n");
        return 2;
    }
    probeDll(argv[1]);
    probeQuestionHandler();
    std::printf(failures == 0 ? "calling convention kept\n" : "%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
