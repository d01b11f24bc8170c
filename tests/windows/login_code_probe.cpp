// Loads the NorvikReader_Pub.dll given as the argument and prints the
// result of one ReadRFID call: 2 when the DLL finds no card-login code (the
// login fails before anything is sent), 1 when it finds one (under wine no
// encoder exists: the login connects and finds none).
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "NorvikReader.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: login_code_probe DLL\n");
        return 2;
    }
    HMODULE dll = ::LoadLibraryA(argv[1]);
    if (dll == nullptr) {
        std::fprintf(stderr, "cannot load %s (error %lu)\n", argv[1], ::GetLastError());
        return 2;
    }
    using ReadRfid = decltype(&ReadRFID);
    const auto read = reinterpret_cast<ReadRfid>(reinterpret_cast<void (*)()>(::GetProcAddress(dll, "ReadRFID")));
    if (read == nullptr) {
        std::fprintf(stderr, "%s exports no ReadRFID\n", argv[1]);
        return 2;
    }
    std::uint8_t uid[4] = {};
    std::printf("%d\n", static_cast<int>(read(uid)));
    return 0;
}
