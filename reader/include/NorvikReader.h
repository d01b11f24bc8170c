/*
 * NorvikReader - driver library of the desktop USB wristband encoder.
 *
 * Every export that talks to the encoder connects afresh, makes its exchanges
 * and returns a result code (0 = success; see the README for the table).
 * Buffers belong to the caller and are written only during the call. Texts
 * written by the library have a fixed length and no terminating zero.
 *
 * The library serialises its exports with one process-wide lock, so calls from
 * several threads no longer interleave; a null buffer pointer gives -1.
 */
#ifndef NORVIK_READER_H
#define NORVIK_READER_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(NORVIK_READER_BUILD)
#    define NORVIK_API __declspec(dllexport)
#  else
#    define NORVIK_API __declspec(dllimport)
#  endif
#  if defined(__i386__) || defined(_M_IX86)
#    define NORVIK_CALL __stdcall
#  else
#    define NORVIK_CALL
#  endif
#else
#  define NORVIK_API __attribute__((visibility("default")))
#  define NORVIK_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Encoder: connection, identity, maintenance, clock and sound. */
NORVIK_API void    NORVIK_CALL CloseReader(void);
NORVIK_API int32_t NORVIK_CALL OpenReader(int32_t unused);
NORVIK_API int32_t NORVIK_CALL GetReaderVersion(uint8_t *buf9);
NORVIK_API int32_t NORVIK_CALL GetReaderVersion_Ext(uint8_t *buf17);
NORVIK_API int32_t NORVIK_CALL TestFunc(uint8_t *buf4);
NORVIK_API int32_t NORVIK_CALL BootReader(void);
NORVIK_API int32_t NORVIK_CALL READ_HWEEPROM(int32_t address, uint8_t *out2);
NORVIK_API int32_t NORVIK_CALL WRITE_HWEEPROM(int32_t address, int32_t value);
NORVIK_API int32_t NORVIK_CALL GetOptSpeed(uint8_t *buf2);
NORVIK_API int32_t NORVIK_CALL SetOptSpeed(uint8_t *speed2);
NORVIK_API int32_t NORVIK_CALL EraseFlashPage(int32_t address);
NORVIK_API int32_t NORVIK_CALL GetFlashData(int32_t address, uint8_t *buf16);
NORVIK_API int32_t NORVIK_CALL SetFlashData(int32_t address, uint8_t *data4);
NORVIK_API int32_t NORVIK_CALL GetRTC(uint8_t *buf6);
NORVIK_API int32_t NORVIK_CALL SetRTC(int32_t unused);            /* also exported as pbSetRTC */
NORVIK_API int32_t NORVIK_CALL pbSetRTC(int32_t unused);
NORVIK_API int32_t NORVIK_CALL pbGetRTC(char *text12);
NORVIK_API int32_t NORVIK_CALL RDSound(int32_t pattern);          /* also exported as pbSound */
NORVIK_API int32_t NORVIK_CALL pbSound(int32_t pattern);

/* Card access primitives. */
NORVIK_API int32_t NORVIK_CALL LoginCard(uint8_t *code4);
NORVIK_API int32_t NORVIK_CALL ReadEM4305BLK(int32_t block, uint8_t *out4);
NORVIK_API int32_t NORVIK_CALL ReadTrace(uint8_t *buf4);
NORVIK_API int32_t NORVIK_CALL ReadKey(uint8_t *buf4);
NORVIK_API int32_t NORVIK_CALL WriteKEY(uint8_t *key4);

/* Wristband numbers. */
NORVIK_API int32_t NORVIK_CALL ReadRFID(uint8_t *uid4);
NORVIK_API int32_t NORVIK_CALL FastReadRFID(uint8_t *uid4);
NORVIK_API int32_t NORVIK_CALL GetProxyCode(uint8_t *code4);
NORVIK_API int32_t NORVIK_CALL Read4100RFID(uint8_t *id5);
NORVIK_API int32_t NORVIK_CALL Write4100RFID(uint8_t *id5);

/* Guest wristband issue and clear. */
NORVIK_API int32_t NORVIK_CALL SetCard(uint8_t *uid4);
NORVIK_API int32_t NORVIK_CALL FastSetCard(uint8_t *uid4);
NORVIK_API int32_t NORVIK_CALL SetCard2(uint8_t *uid4);
NORVIK_API int32_t NORVIK_CALL ClearCard(uint8_t *uid4);
NORVIK_API int32_t NORVIK_CALL ClearCard2(uint8_t *uid4);
NORVIK_API int32_t NORVIK_CALL ClearCardExt(uint8_t *uid4);
NORVIK_API int32_t NORVIK_CALL ClearCardGetPWD(uint8_t *buf8);

/* Locker, VIP room, hand number and hand type. */
NORVIK_API int32_t NORVIK_CALL GetHandId(uint8_t *rec4);
NORVIK_API int32_t NORVIK_CALL SetHandId(uint8_t *rec4);
NORVIK_API int32_t NORVIK_CALL GetHandType(uint8_t *rec4);
NORVIK_API int32_t NORVIK_CALL SetHandType(uint8_t *rec4);
NORVIK_API int32_t NORVIK_CALL SetLocker(uint8_t *num4);
NORVIK_API int32_t NORVIK_CALL GetLocker(uint8_t *num4);          /* also exported as ReadLocker */
NORVIK_API int32_t NORVIK_CALL ReadLocker(uint8_t *num4);
NORVIK_API int32_t NORVIK_CALL GetVipRoom(uint8_t *num4);
NORVIK_API int32_t NORVIK_CALL SetVipRoom(uint8_t *num4);
NORVIK_API int32_t NORVIK_CALL ClearLocker(void);
NORVIK_API int32_t NORVIK_CALL ClearLocker2(void);

/* Fitness wristbands. */
NORVIK_API int32_t NORVIK_CALL GetFitCard(uint8_t *num4);
NORVIK_API int32_t NORVIK_CALL SetFitCard(uint8_t *num4);
NORVIK_API int32_t NORVIK_CALL ClearFitCard(void);

/* Shoe-cabinet password, validity time and service cards. */
NORVIK_API int32_t NORVIK_CALL GetShoesBarPassword(uint8_t *pwd4);
NORVIK_API int32_t NORVIK_CALL SetCardWithShoesBarPwd(uint8_t *first4, uint8_t *second4);
NORVIK_API int32_t NORVIK_CALL SetCardTime(uint8_t *uid4, int32_t validity);
NORVIK_API int32_t NORVIK_CALL GetValidTime(uint8_t *dt6);
NORVIK_API int32_t NORVIK_CALL CloneServiceCard(uint8_t *data8);

/* Checkout QR payload: the 26-byte code, its 52-character hex text, the
 * unscrambled 11-byte record and its 22-character text, and the decoder. */
NORVIK_API int32_t NORVIK_CALL BulidQrCode(int32_t byte2, int32_t byte3, int32_t handNumber, uint8_t *code26);
NORVIK_API int32_t NORVIK_CALL BulidQrCode2(int32_t handNumber, uint8_t *record11);
NORVIK_API int32_t NORVIK_CALL pbBulidQrCodeStr(char *text52);
NORVIK_API int32_t NORVIK_CALL pbBulidQrCodeStr2(char *text22);
NORVIK_API int32_t NORVIK_CALL DecodeQrCode(uint8_t *code26, uint8_t *decoded10);

/* Text twins: hex text, two upper-case digits per byte, no terminating zero. */
NORVIK_API int32_t NORVIK_CALL pbReadRFID(char *text8);
NORVIK_API int32_t NORVIK_CALL pbSetCard(char *text8);
NORVIK_API int32_t NORVIK_CALL pbClearCard(char *text8);
NORVIK_API int32_t NORVIK_CALL pbClearCardExt(char *text8);
NORVIK_API int32_t NORVIK_CALL pbGetLocker(uint8_t *buf4);
NORVIK_API int32_t NORVIK_CALL pbGetHandId(char *text8);
NORVIK_API int32_t NORVIK_CALL pbSetHandId(char *text8);
NORVIK_API int32_t NORVIK_CALL pbGetHandType(char *text8);
NORVIK_API int32_t NORVIK_CALL pbRead4100RFID(char *text10);

/* The clock warning of the issue exports: caption (empty) and text in UTF-8;
 * the handler returns 6 (Yes) or 7 (No), which the library does not use.
 * NULL restores the default (a message box on Windows, one line on standard
 * error elsewhere). The handler has the exports' calling convention:
 * __stdcall on 32-bit Windows (a VB6 AddressOf or Delphi stdcall function),
 * the platform's default elsewhere. */
typedef int32_t (NORVIK_CALL *NorvikQuestionHandler)(const char *caption, const char *text);
NORVIK_API void NORVIK_CALL SetQuestionHandler(NorvikQuestionHandler handler);

#ifdef __cplusplus
}
#endif

#endif /* NORVIK_READER_H */
