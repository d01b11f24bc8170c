/* A host built as a Visual C++ project builds one: compiled by clang in MSVC
 * mode, linked by lld-link against the distribution's import library
 * (lib/NorvikReader_Pub.lib, made by dlltool), with no C runtime and an entry
 * point of its own. It calls exports of every kind of signature (stdcall
 * decorations @0 to @16 on 32-bit Windows) against the simulator and writes
 * one line per call: the export, its result and its buffer in hex. The kit
 * test (kit_test.cpp) runs it and compares the lines. */
#include "NorvikReader.h"

/* The few calls of the system it needs, declared here: no Windows headers
 * and no C runtime come with an MSVC-mode clang on Linux. */
typedef void *Handle;
__declspec(dllimport) Handle __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void *data, unsigned long size,
                                              unsigned long *written, void *overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

#define STD_OUTPUT ((unsigned long)-11)

static void put(const char *text) {
    unsigned long size = 0;
    unsigned long written = 0;
    while (text[size] != '\0') ++size;
    WriteFile(GetStdHandle(STD_OUTPUT), text, size, &written, 0);
}

static void put_number(int32_t value) {
    char digits[12];
    int at = (int)sizeof digits - 1;
    uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    digits[at] = '\0';
    do {
        digits[--at] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[--at] = '-';
    put(digits + at);
}

static void line(const char *name, int32_t result, const uint8_t *bytes, int count) {
    static const char hex[] = "0123456789ABCDEF";
    char pair[3] = {0, 0, 0};
    int i;
    put(name);
    put(" ");
    put_number(result);
    if (count > 0) put(" ");
    for (i = 0; i < count; ++i) {
        pair[0] = hex[bytes[i] >> 4];
        pair[1] = hex[bytes[i] & 0x0F];
        put(pair);
    }
    put("\r\n");
}

/* The entry point: no C runtime starts before it. */
void __stdcall start(void) {
    uint8_t uid[4] = {0};
    uint8_t identity[17] = {0};
    uint8_t code[26] = {0};
    uint8_t decoded[10] = {0};
    char text[8] = {'0', '0', 'A', '1', 'C', '3', '0', 'D'};
    int32_t result;

    result = ReadRFID(uid);
    line("ReadRFID", result, uid, 4);
    result = GetReaderVersion_Ext(identity);
    line("GetReaderVersion_Ext", result, identity, 5);
    result = pbSetCard(text);
    line("pbSetCard", result, (const uint8_t *)text, 8);
    result = SetCardTime(uid, 24);
    line("SetCardTime", result, uid, 4);
    result = BulidQrCode(0, 0, 2781, code);
    line("BulidQrCode", result, 0, 0);
    result = DecodeQrCode(code, decoded);
    line("DecodeQrCode", result, decoded, 2);
    CloseReader();
    line("CloseReader", 0, 0, 0);
    ExitProcess(0);
}
