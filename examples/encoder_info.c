/*
 * encoder_info: finds the wristband encoder, sounds it and prints what it
 * says about itself. Plain C against the public header only.
 *
 *   encoder_info            uses the USB encoder
 *   NORVIK_VIRTUAL_HID_DIR=DIR encoder_info
 *                           uses a simulated encoder listening in DIR
 */
#include <stdio.h>

#include "NorvikReader.h"

int main(void) {
    uint8_t identity[17] = {0};
    char clock[13] = {0};
    int32_t result;

    if (OpenReader(0) != 1) {
        fprintf(stderr, "No encoder found.\n");
        return 1;
    }
    printf("Encoder found and sounded.\n");

    result = GetReaderVersion_Ext(identity);
    if (result != 0) {
        fprintf(stderr, "Reading the identity failed: Error:%d\n", (int)result);
        return 1;
    }
    printf("Version:       %c%c%c%c\n", identity[1], identity[2], identity[3], identity[4]);
    printf("Customer code: %02X%02X\n", identity[7], identity[8]);
    printf("Agent code:    %02X%02X\n", identity[9], identity[10]);

    result = pbGetRTC(clock); /* twelve digits, no terminating zero */
    if (result != 0) {
        fprintf(stderr, "Reading the clock failed: Error:%d\n", (int)result);
        return 1;
    }
    printf("Clock:         20%.2s-%.2s-%.2s %.2s:%.2s:%.2s\n", clock, clock + 2, clock + 4,
           clock + 6, clock + 8, clock + 10);
    return 0;
}
