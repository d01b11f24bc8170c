/**
 * @file NorvikReader.h
 * @brief The flat C interface of NorvikReader, the driver library of the
 *        desktop USB wristband encoder.
 *
 * @section calling How every export works
 *
 * Every export that talks to the encoder is one self-contained job: it finds
 * the encoder by itself (no OpenReader() is needed first), makes one to four
 * exchanges with it, copies the answer into the caller's buffer and returns an
 * @c int32_t result code. On Linux the connection of one export serves the
 * next while the same encoder stays plugged in; an encoder plugged in, pulled
 * out or exchanged is found or missed by the next call all the same. Nothing is retried. Each exchange waits at most
 * 2 seconds for the encoder's answer, so a silent encoder costs 2 s per
 * exchange; the calling thread is blocked meanwhile. After an answer that
 * did not come in time, the next exchange (of any export, on any thread)
 * first reads and throws away what arrives until 0.5 s after that wait
 * ended, so that a late answer is never taken for its own.
 *
 * The exports are serialised by one process-wide lock: calls from several
 * threads run one after the other and never interleave their exchanges.
 *
 * Integers are 32-bit. On 32-bit Windows every export (and the question
 * handler) uses the @c __stdcall convention with an undecorated name; on
 * 64-bit Windows and elsewhere the platform's C convention. The Windows DLL
 * is @c NorvikReader_Pub.dll; on Linux the library is
 * @c libNorvikReader.so.1.
 *
 * @section buffers Buffers
 *
 * - Buffers belong to the caller and must hold at least the number of bytes
 *   or characters that each export names; the library writes them only
 *   during the call and keeps no pointer.
 * - @c uint8_t buffers hold bytes. @c char buffers hold text; the library
 *   never writes a terminating zero after it (a 12-character text needs a
 *   13-character array if the caller wants to print it as a C string).
 *   GetLastCause() and GetLastOutcome() are the exceptions: their texts are
 *   zero-terminated.
 * - Hex text (the "pb" text twins): two upper-case hexadecimal digits per
 *   byte, high nibble first, in the byte order of the twin's buffer. Text
 *   read by the library is taken leniently: "a".."f" count like "A".."F",
 *   any other character that is not a hex digit counts as 0.
 * - The answer is copied into the buffer as soon as the encoder's reply has
 *   been read, before it is checked. Use a buffer only when the result is 0.
 *   When the encoder is not found or the card login fails, the buffer is not
 *   touched. When no reply came in time, the copied bytes are 0xFF.
 * - A null buffer pointer gives @ref NORVIK_RESULT_BAD_ARGUMENT (-1); nothing
 *   is sent.
 *
 * @section numbers Wristband numbers and byte orders
 *
 * A wristband number is 4 bytes in "reading order": byte 0 is the first pair
 * of the eight hex digits in which it is written (number 00A1C30D is the
 * bytes 0x00, 0xA1, 0xC3, 0x0D). ReadRFID() returns it so and SetCard() takes
 * it so; the encoder carries it reversed, and the exports that say
 * "wire order" hand it over as the encoder sends it (reversed).
 * Other records pass through unchanged, in the order the encoder sends them.
 * The time stamps that issue commands carry are taken from the PC clock at
 * every call.
 *
 * @section results Result codes
 *
 * | Result | Meaning |
 * |---|---|
 * | 0 | success (OpenReader(): no encoder found) |
 * | 1 | no encoder found, at the export's connect or at its card login (OpenReader(): encoder found and sounded; DecodeQrCode(): the check byte differs) |
 * | 2 | the card login was refused or not answered; the reply echoed another command (or none came, for exports that check the echo first); a strict command was refused; GetRTC(): the PC's year is before 2016; pbBulidQrCodeStr(), pbBulidQrCodeStr2(): the hand number could not be read |
 * | s + 2 (3..257) | the encoder refused with status s; 257 means that no reply came within 2 s, for exports that check the status first |
 * | 6 | ClearCardExt(): the wristband still carries a locker number (status 4) |
 * | 7 | an issue was refused because the encoder judged the PC's clock wrong (status 5); SetCard(), FastSetCard(), SetFitCard() and SetCardTime() have shown the clock question first |
 * | 8 | not a guest wristband (guest issue and clear), not a fitness wristband (fitness issue and clear) (status 6) |
 * | 18 + s (18..273) | ClearCardGetPWD(): the wristband was cleared, but reading its password failed |
 * | 0..255 | GetOptSpeed(), SetOptSpeed(), pbGetRTC(), RDSound(), pbSound(): the encoder's status byte itself, 255 when no reply came (so 1 means either no encoder or status 1) |
 * | -1 | a null buffer pointer was passed; nothing was sent |
 *
 * The statuses other than 4, 5 and 6 are the encoder firmware's own and are
 * passed on without interpretation.
 *
 * @section causes Causes
 *
 * Beside its result code, every export leaves the cause of its outcome on
 * the calling thread: GetLastCause() gives its code (NORVIK_CAUSE_NONE,
 * NORVIK_CAUSE_NO_ENCODER, ...) and one line of text that says what
 * happened in words, with the system's own reason where there is one: which
 * HID interfaces were looked at, the path that could not be opened and why,
 * the command that got no reply, the status of a refusal. The result codes
 * stay exactly as documented; the cause tells apart what one result code
 * covers (2: a wrong echo, a refused login, no card-login code, ...).
 *
 * GetLastOutcome() reads result and cause together as a front desk needs
 * them: the kind of outcome (done, no wristband, link, ...), whether the
 * data the export returned may be used, one sentence and a remedy. The
 * norvik command line, the web agent and the Python and C# classes report
 * exactly these.
 *
 * @section login The card login
 *
 * Most wristband exports first log in to the wristband with the card-login
 * code of the installation, a 4-byte secret that the library looks up at
 * every login: the environment variable @c NORVIK_CARD_LOGIN_CODE (8 hex
 * digits, byte 0 first), then the site's settings file (Linux:
 * /etc/norvik/reader.conf; Windows: NorvikReader.ini beside the DLL, then
 * under @c %ProgramData%\\NorvikReader), one line "card-login-code = XXXXXXXX",
 * then the code a site's own build was configured with. An invalid value
 * counts as none. Each export's description says whether it logs in.
 *
 * @section question The clock question
 *
 * When the encoder refuses an issue because the PC's clock is wrong, the
 * issue exports that say so ask the operator a Yes/No question before they
 * return 7. It is the library's only user interface: by default a message box
 * on Windows and one line on standard error elsewhere; a host presents it
 * itself through SetQuestionHandler(). The answer is not used.
 *
 * @section sounds Sounds
 *
 * After a successful guest issue (SetCard(), FastSetCard(), SetCardTime(),
 * pbSetCard()) the library asks the encoder for sound pattern 8; after a
 * successful guest clear (ClearCard(), ClearCardExt(), ClearCardGetPWD(),
 * pbClearCard(), pbClearCardExt()) for pattern 9. No other export sounds the
 * encoder, except OpenReader() and RDSound().
 */
#ifndef NORVIK_READER_H
#define NORVIK_READER_H

/** Major version of the library; a change breaks the interface. */
#define NORVIK_READER_VERSION_MAJOR 1
/** Minor version of the library; a change adds to the interface. */
#define NORVIK_READER_VERSION_MINOR 2
/** Patch version of the library; a change fixes without changing the interface. */
#define NORVIK_READER_VERSION_PATCH 0

/** Success (0). */
#define NORVIK_RESULT_OK 0
/** No encoder was found (1). */
#define NORVIK_RESULT_NO_ENCODER 1
/** Card login refused, wrong echo, or a failure with no status of its own (2). */
#define NORVIK_RESULT_FAILED 2
/** A refusal with encoder status s gives s + NORVIK_RESULT_STATUS_OFFSET. */
#define NORVIK_RESULT_STATUS_OFFSET 2
/** No reply within 2 s, for exports that check the status first (255 + 2). */
#define NORVIK_RESULT_NO_REPLY 257
/** ClearCardExt(): the wristband still carries a locker number (6). */
#define NORVIK_RESULT_LOCKER_IN_USE 6
/** Issue refused: the encoder judged the PC's clock wrong (7). */
#define NORVIK_RESULT_CLOCK_REFUSED 7
/** Not a guest (or, for the fitness exports, not a fitness) wristband (8). */
#define NORVIK_RESULT_WRONG_WRISTBAND 8
/** ClearCardGetPWD(): cleared, but reading the password failed with status s: 18 + s. */
#define NORVIK_RESULT_PASSWORD_OFFSET 18
/** A null buffer pointer was passed; nothing was sent (-1). */
#define NORVIK_RESULT_BAD_ARGUMENT (-1)

#include <stdint.h>

/**
 * @def NORVIK_API
 * Marks an export of the library: imported from (or, while the library
 * itself is built, exported by) the Windows DLL, visible in the shared
 * library elsewhere.
 */
/**
 * @def NORVIK_CALL
 * The calling convention of the exports and of the question handler:
 * @c __stdcall on 32-bit Windows, the platform's C convention elsewhere.
 */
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

/**
 * @typedef NorvikQuestionHandler
 * A host's presenter of the clock question.
 *
 * Called on the thread of the issue export, inside the export, which waits
 * for it to return. It has the exports' calling convention: __stdcall on
 * 32-bit Windows (a VB6 AddressOf or a Delphi stdcall function), the
 * platform's default elsewhere. It may call exports on the same thread (the
 * export lock is recursive), for instance from a window that keeps working
 * while the question is open; the encoder is left free for other processes
 * while it is open.
 * @param caption the caption, UTF-8, zero-terminated; empty.
 * @param text the question, UTF-8, zero-terminated, lines separated by
 *        "\r\n": the PC clock is wrong and must be set to the actual time.
 * @return 6 (Yes) or 7 (No); the library does not use the answer.
 */
/**
 * @fn void SetQuestionHandler(NorvikQuestionHandler handler)
 * Lets the host present the clock question of the issue exports itself.
 *
 * Takes effect for the whole process and for every later call, from any
 * thread. Needs no encoder.
 * @param handler the host's presenter, or NULL to restore the default: a
 *        Yes/No message box on Windows (text in code page 936), one line on
 *        standard error elsewhere.
 */
/**
 * @def NORVIK_TRACE_SENT
 * Trace direction: a report written to the encoder.
 */
/**
 * @def NORVIK_TRACE_RECEIVED
 * Trace direction: a report read from the encoder.
 */
/**
 * @typedef NorvikTraceHandler
 * A host's receiver of the trace: every 20-byte report in both directions.
 *
 * Called on the thread of the export that exchanges the report, inside the
 * export; it must not call the library. It has the exports' calling
 * convention (__stdcall on 32-bit Windows). The card-login code is masked
 * first: bytes 2..5 of the login command read 0, and so do those bytes of a
 * later command that still carry the code from the login.
 * @param direction NORVIK_TRACE_SENT or NORVIK_TRACE_RECEIVED.
 * @param report20 the 20 bytes of the report, report identifier first; valid
 *        only during the call.
 */
/**
 * @fn void SetTraceHandler(NorvikTraceHandler handler)
 * Starts, replaces or ends the trace of the reports exchanged with the
 * encoder, for the whole process. Needs no encoder.
 * @param handler the host's receiver, or NULL to end the trace.
 */

#ifdef __cplusplus
extern "C" {
#endif

/* Encoder: connection, identity, maintenance, clock and sound. */
/**
 * Drops the connection that the last export left open (on Linux the whole
 * connection, which the next export would use again). Never needed: every
 * export finds the encoder by itself, so later exports work as before. A host
 * that unloads the library calls it first.
 */
NORVIK_API void    NORVIK_CALL CloseReader(void);
/**
 * Tells whether an encoder is attached and, if so, sounds it once
 * (pattern 1). No other export needs it first.
 * @param unused not read; pass 0.
 * @return 1 when the encoder was found (whether or not it answered the
 *         sound request), 0 when none was found. Note the reversed sense.
 */
NORVIK_API int32_t NORVIK_CALL OpenReader(int32_t unused);
/**
 * Reads the first 9 bytes of the encoder's identity.
 *
 * | Bytes | Content |
 * |---|---|
 * | 0 | not interpreted |
 * | 1..4 | version, 4 ASCII characters, no terminating zero |
 * | 5..6 | not interpreted |
 * | 7..8 | the encoder's customer code, written as four hex digits byte 7 first |
 *
 * @param buf9 9 bytes, in and out. Its first 4 bytes are sent to the encoder
 *        as they are (they carry no meaning; zero them), then the identity
 *        overwrites all 9. After a missed reply they are all 0xFF.
 * @return 0 once the encoder was found, even if it did not answer; 1 no
 *         encoder (buffer untouched); -1 null buffer.
 */
NORVIK_API int32_t NORVIK_CALL GetReaderVersion(uint8_t *buf9);
/**
 * Reads the encoder's whole identity, 17 bytes: those of GetReaderVersion()
 * followed by
 *
 * | Bytes | Content |
 * |---|---|
 * | 9..10 | the agent code (the first two bytes of a checkout code) |
 * | 11..16 | not interpreted |
 *
 * @param buf17 17 bytes, in and out, as the 9 of GetReaderVersion().
 * @return as GetReaderVersion().
 */
NORVIK_API int32_t NORVIK_CALL GetReaderVersion_Ext(uint8_t *buf17);
/**
 * Writes the four characters "1234" (no terminating zero) without talking to
 * the encoder: a check that the library is loaded and called correctly.
 * @param buf4 4 characters, out.
 * @return 0 (-1 for a null buffer).
 */
NORVIK_API int32_t NORVIK_CALL TestFunc(uint8_t *buf4);
/**
 * Sends the encoder its boot command (it restarts its firmware) and returns
 * at once, without waiting for an answer.
 * @return 0 once sent; 1 no encoder.
 */
NORVIK_API int32_t NORVIK_CALL BootReader(void);
/**
 * Reads one 16-bit word of the encoder's configuration memory (EEPROM).
 * Word 7 is the setting of GetOptSpeed(); the other words are the
 * firmware's own.
 * @param address the word address, 0..65535 (low 16 bits used).
 * @param out2 2 bytes, out: the word, high byte first.
 * @return 0; 1 no encoder; s + 2 the encoder refused with status s; 257 no
 *         reply. The echo is not compared.
 */
NORVIK_API int32_t NORVIK_CALL READ_HWEEPROM(int32_t address, uint8_t *out2);
/**
 * Writes one 16-bit word of the encoder's configuration memory (EEPROM).
 * @param address the word address, 0..65535 (low 16 bits used).
 * @param value the word, 0..65535 (low 16 bits used).
 * @return 0; 1 no encoder; 2 wrong echo or no reply; s + 2 the encoder
 *         refused with status s.
 */
NORVIK_API int32_t NORVIK_CALL WRITE_HWEEPROM(int32_t address, int32_t value);
/**
 * Reads configuration word 7, the encoder's speed setting, as
 * READ_HWEEPROM(7, buf2) would, but returns the raw status.
 * @param buf2 2 bytes, out: the word, high byte first.
 * @return the encoder's status byte (0 = done), 255 no reply; 1 also when
 *         no encoder was found.
 */
NORVIK_API int32_t NORVIK_CALL GetOptSpeed(uint8_t *buf2);
/**
 * Writes configuration word 7, the encoder's speed setting.
 * @param speed2 2 bytes, in: the word, high byte first (sent as given).
 * @return the encoder's status byte (0 = done), 255 no reply; 1 also when
 *         no encoder was found.
 */
NORVIK_API int32_t NORVIK_CALL SetOptSpeed(uint8_t *speed2);
/**
 * Erases the 256-byte page of the encoder's flash memory that holds the
 * address (only the address's high byte is sent).
 * @param address any flash address in the page, 0..65535.
 * @return 0; 1 no encoder; 2 refused, wrong echo or no reply.
 */
NORVIK_API int32_t NORVIK_CALL EraseFlashPage(int32_t address);
/**
 * Reads 16 bytes of the encoder's flash memory.
 * @param address the first byte's flash address, 0..65535.
 * @param buf16 16 bytes, out, in address order.
 * @return 0; 1 no encoder; 2 refused, wrong echo or no reply.
 */
NORVIK_API int32_t NORVIK_CALL GetFlashData(int32_t address, uint8_t *buf16);
/**
 * Writes 4 bytes into the encoder's flash memory (erase the page with
 * EraseFlashPage() first).
 * @param address the first byte's flash address, 0..65535.
 * @param data4 4 bytes, in, in address order.
 * @return 0; 1 no encoder; 2 refused, wrong echo or no reply.
 */
NORVIK_API int32_t NORVIK_CALL SetFlashData(int32_t address, uint8_t *data4);
/**
 * Despite its name, reads the PC's clock, not the encoder's: once an
 * encoder is found, writes the PC's local date and time as 6 packed BCD
 * bytes (two decimal digits per byte, tens in the high nibble): year modulo
 * 100, month 1..12, day, hour, minute, second. 2019-12-01 14:36:48 gives
 * 0x19 0x12 0x01 0x14 0x36 0x48.
 * @param buf6 6 bytes, out.
 * @return 0; 1 no encoder (buffer untouched); 2 the PC's year is before 2016
 *         (the bytes are written all the same).
 */
NORVIK_API int32_t NORVIK_CALL GetRTC(uint8_t *buf6);
/**
 * Despite its name, sets nothing (the encoder's clock is not changed): it
 * tells whether an encoder is attached. Same as pbSetRTC().
 * @param unused not read; pass 0.
 * @return 0 encoder found; 1 no encoder.
 */
NORVIK_API int32_t NORVIK_CALL SetRTC(int32_t unused);            /* also exported as pbSetRTC */
/**
 * The same export as SetRTC().
 * @param unused not read; pass 0.
 * @return 0 encoder found; 1 no encoder.
 */
NORVIK_API int32_t NORVIK_CALL pbSetRTC(int32_t unused);
/**
 * Reads the encoder's own clock and writes it in the PC's local time zone as
 * 12 decimal digits "YYMMDDhhmmss" (year modulo 100), no terminating zero.
 * The text is written whenever a reply was read, whatever its status; after
 * a missed reply it shows the largest time stamp (a date in 2106).
 * @param text12 12 characters, out.
 * @return the encoder's status byte (0 = done; the echo is not compared),
 *         255 no reply; 1 also when no encoder was found (text untouched).
 */
NORVIK_API int32_t NORVIK_CALL pbGetRTC(char *text12);
/**
 * Asks the encoder to play a sound. Same as pbSound().
 * @param pattern the sound pattern, 0..255 (low 8 bits used). The library
 *        itself uses 1 (found), 8 (issued) and 9 (cleared); the others are
 *        the firmware's.
 * @return the encoder's status byte (0 = done), 255 no reply; 1 also when
 *         no encoder was found.
 */
NORVIK_API int32_t NORVIK_CALL RDSound(int32_t pattern);          /* also exported as pbSound */
/**
 * The same export as RDSound().
 * @param pattern the sound pattern, 0..255.
 * @return as RDSound().
 */
NORVIK_API int32_t NORVIK_CALL pbSound(int32_t pattern);

/* Card access primitives. */
/**
 * Presents a card-login code to the wristband on the encoder. The wristband
 * exports log in by themselves with the installation's code; call this only
 * to try a code.
 * @param code4 4 bytes, in, sent in buffer order; not changed.
 * @return 0 accepted; 1 no encoder; 2 refused, wrong echo or no reply (the
 *         encoder's status is not passed on).
 */
NORVIK_API int32_t NORVIK_CALL LoginCard(uint8_t *code4);
/**
 * Logs in and reads one 4-byte block of the wristband's transponder. Blocks
 * with fixed uses: 0 the proxy code, 3 the validity, 12 the locker number,
 * 13 the VIP room number.
 * @param block the block number, 0..255 (low 8 bits used: 300 reads block 44).
 * @param out4 4 bytes, out, as the encoder sends them.
 * @return 0; 1 no encoder; 2 login failed, wrong echo or no reply; s + 2
 *         the encoder refused with status s.
 */
NORVIK_API int32_t NORVIK_CALL ReadEM4305BLK(int32_t block, uint8_t *out4);
/**
 * Logs in and reads the wristband's 4-byte trace word, whose meaning is the
 * firmware's.
 * @param buf4 4 bytes, out, reversed like a wristband number.
 * @return as ReadEM4305BLK().
 */
NORVIK_API int32_t NORVIK_CALL ReadTrace(uint8_t *buf4);
/**
 * Logs in and reads the wristband's 4-byte key word, whose meaning is the
 * firmware's.
 * @param buf4 4 bytes, out, as the encoder sends them.
 * @return as ReadEM4305BLK().
 */
NORVIK_API int32_t NORVIK_CALL ReadKey(uint8_t *buf4);
/**
 * Logs in and writes the wristband's 4-byte key word.
 * @param key4 4 bytes, in: the word, sent in buffer order; out: the word the
 *        encoder answered (written even when the result is not 0).
 * @return as ReadEM4305BLK().
 */
NORVIK_API int32_t NORVIK_CALL WriteKEY(uint8_t *key4);

/* Wristband numbers. */
/**
 * Logs in and reads the number of the wristband on the encoder. Neither
 * sounds nor asks.
 * @param uid4 4 bytes, out: the number in reading order (00A1C30D is 0x00,
 *        0xA1, 0xC3, 0x0D), ready for SetCard().
 * @return 0; 1 no encoder; 2 login failed, wrong echo or no reply; s + 2
 *         the encoder refused with status s (for instance no wristband).
 */
NORVIK_API int32_t NORVIK_CALL ReadRFID(uint8_t *uid4);
/**
 * Reads the wristband's number as ReadRFID() does, without the card login
 * (one exchange instead of two).
 * @param uid4 4 bytes, out: the number in reading order.
 * @return 0; 1 no encoder; 2 wrong echo or no reply; s + 2 refused with
 *         status s.
 */
NORVIK_API int32_t NORVIK_CALL FastReadRFID(uint8_t *uid4);
/**
 * Logs in and reads the wristband's proxy code (its block 0).
 * @param code4 4 bytes, out, as the encoder sends them.
 * @return as ReadRFID().
 */
NORVIK_API int32_t NORVIK_CALL GetProxyCode(uint8_t *code4);
/**
 * Reads the 5-byte identifier of an EM4100 tag, without the card login.
 * @param id5 5 bytes, out, as the encoder sends them; written as text they
 *        are the ten hex digits of bytes 0..4 in order.
 * @return as FastReadRFID().
 */
NORVIK_API int32_t NORVIK_CALL Read4100RFID(uint8_t *id5);
/**
 * Logs in and writes a 5-byte EM4100 identifier onto the tag.
 * @param id5 5 bytes, in: the identifier as Read4100RFID() returns it; out:
 *        bytes 0..3 become the four bytes the encoder answered, byte 4 keeps
 *        its value.
 * @return 0; 1 no encoder; 2 login failed, or wrong echo with status 0;
 *         s + 2 refused with status s; 257 no reply.
 */
NORVIK_API int32_t NORVIK_CALL Write4100RFID(uint8_t *id5);

/* Guest wristband issue and clear. */
/**
 * Issues the guest wristband on the encoder: logs in and sends its number
 * with the PC's current time. The encoder decides; at the issue it also
 * gives the wristband a new random shoe-cabinet password. Sounds pattern 8
 * on success. On status 5 asks the clock question and waits for the answer.
 * @param uid4 4 bytes, in: the number in reading order, as ReadRFID()
 *        returned it; out: the number the encoder answered, same order.
 * @return 0 issued; 1 no encoder; 2 login failed, or wrong echo with
 *         status 0; 7 the encoder judged the PC's clock wrong (the question
 *         has been asked); 8 not a guest wristband; s + 2 refused with
 *         status s; 257 no reply.
 */
NORVIK_API int32_t NORVIK_CALL SetCard(uint8_t *uid4);
/**
 * Issues the guest wristband as SetCard() does, without the card login.
 * Sounds pattern 8 on success; asks the clock question on status 5.
 * @param uid4 4 bytes, in and out, as for SetCard().
 * @return as SetCard() (2: wrong echo only).
 */
NORVIK_API int32_t NORVIK_CALL FastSetCard(uint8_t *uid4);
/**
 * A second form of SetCard(): logs in and issues in mode 2, with the number
 * in wire order and no time stamp. Neither sounds nor asks.
 * @param uid4 4 bytes, in: the number in wire order (reversed reading
 *        order); out: the number the encoder answered, wire order.
 * @return as SetCard(), but 7 comes without the question.
 */
NORVIK_API int32_t NORVIK_CALL SetCard2(uint8_t *uid4);
/**
 * Clears the guest wristband on the encoder (no need to read it first) and
 * returns its number. Logs in; sounds pattern 9 on success.
 * @param uid4 4 bytes, out: the cleared wristband's number, reading order.
 * @return 0 cleared; 1 no encoder; 2 any login failure, or wrong echo with
 *         status 0; 8 not a guest wristband; s + 2 refused with status s;
 *         257 no reply.
 */
NORVIK_API int32_t NORVIK_CALL ClearCard(uint8_t *uid4);
/**
 * A second form of ClearCard(): logs in and clears in mode 2. Does not
 * sound.
 * @param uid4 4 bytes, out: the cleared wristband's number, wire order.
 * @return as ClearCard(), but a failed login returns its own result (1 no
 *         encoder, 2 refused).
 */
NORVIK_API int32_t NORVIK_CALL ClearCard2(uint8_t *uid4);
/**
 * Clears the guest wristband as ClearCard() does, unless it still carries a
 * deposit-locker number (the guest may have left things in the locker).
 * Logs in; sounds pattern 9 on success.
 * @param uid4 4 bytes, out: the wristband's number, reading order.
 * @return as ClearCard(), and 6: the wristband still carries a locker
 *         number, not cleared.
 */
NORVIK_API int32_t NORVIK_CALL ClearCardExt(uint8_t *uid4);
/**
 * Clears the guest wristband and reads its shoe-cabinet password in one
 * call, for the cashier's receipt. Logs in; sounds pattern 9 when both
 * steps succeeded.
 * @param buf8 8 bytes, out: bytes 0..3 the cleared wristband's number in
 *        reading order; bytes 4..7 the password, 4 characters (one per
 *        byte, no terminating zero), written once the clear succeeded.
 * @return 0; 1, 2, 8, s + 2 and 257 as ClearCard() (not cleared); 18 + s
 *         cleared, but the encoder refused the password read with status s
 *         (18: wrong echo; 273: no reply).
 */
NORVIK_API int32_t NORVIK_CALL ClearCardGetPWD(uint8_t *buf8);

/* Locker, VIP room, hand number and hand type. */
/**
 * Logs in and reads the wristband's hand-number record, as it is stored
 * (the check byte is not verified).
 *
 * | Byte | Content |
 * |---|---|
 * | 0 | hand number, thousands and hundreds digits, packed BCD |
 * | 1 | hand number, tens and units digits, packed BCD |
 * | 2 | access channel: 0 no restriction, 1 male guests, 2 female guests, 3 male VIP, 4 female VIP |
 * | 3 | check byte: byte 0 XOR byte 1 XOR byte 2 |
 *
 * Hand number 0857 with channel 2 is 0x08, 0x57, 0x02, 0x5D.
 * @param rec4 4 bytes, out.
 * @return 0; 1 no encoder; 2 login refused, or wrong echo with status 0;
 *         s + 2 refused with status s; 257 no reply.
 */
NORVIK_API int32_t NORVIK_CALL GetHandId(uint8_t *rec4);
/**
 * Logs in and writes the wristband's hand-number record (layout at
 * GetHandId()). The caller computes the check byte; the library checks
 * nothing.
 * @param rec4 4 bytes, in: the record; out: the record the encoder answered.
 * @return as GetHandId().
 */
NORVIK_API int32_t NORVIK_CALL SetHandId(uint8_t *rec4);
/**
 * Logs in and reads the wristband's hand-type record, as it is stored.
 *
 * | Byte | Content |
 * |---|---|
 * | 0..1 | the installation's customer code, high byte first |
 * | 2 | hand type: 0x45 ('E') guest issue card, 0x42 ('B') guest clear card, 0x52 ('R') guest replacement card, 0x80 service card, 0x90 manager emergency card, 0xA0 cabinet-lock setting card |
 * | 3 | check byte: byte 0 XOR byte 1 XOR byte 2 |
 *
 * @param rec4 4 bytes, out.
 * @return as GetHandId().
 */
NORVIK_API int32_t NORVIK_CALL GetHandType(uint8_t *rec4);
/**
 * Logs in and writes the wristband's hand-type record (layout at
 * GetHandType()) together with the PC's current time. The caller computes
 * the check byte.
 * @param rec4 4 bytes, in: the record; out: the record the encoder answered.
 * @return as GetHandId().
 */
NORVIK_API int32_t NORVIK_CALL SetHandType(uint8_t *rec4);
/**
 * Logs in and writes the wristband's deposit-locker number (its block 12).
 * @param num4 4 bytes, in: four ASCII digits, most significant first
 *        (locker 17 is "0017": 0x30, 0x30, 0x31, 0x37); not changed.
 * @return 0; 1 no encoder; 2 login failed, wrong echo or no reply; s + 2
 *         refused with status s.
 */
NORVIK_API int32_t NORVIK_CALL SetLocker(uint8_t *num4);
/**
 * Logs in and reads the wristband's deposit-locker number (block 12). Same
 * as ReadLocker().
 * @param num4 4 bytes, out: four ASCII digits as SetLocker() writes them;
 *        four spaces (ClearLocker2()) or four zero bytes (ClearLocker())
 *        mean no locker.
 * @return as GetHandId().
 */
NORVIK_API int32_t NORVIK_CALL GetLocker(uint8_t *num4);          /* also exported as ReadLocker */
/**
 * The same export as GetLocker().
 * @param num4 4 bytes, out, as for GetLocker().
 * @return as GetHandId().
 */
NORVIK_API int32_t NORVIK_CALL ReadLocker(uint8_t *num4);
/**
 * Logs in and reads the wristband's VIP room number (block 13).
 * @param num4 4 bytes, out: four ASCII digits, most significant first; four
 *        zero bytes mean no room.
 * @return as GetHandId().
 */
NORVIK_API int32_t NORVIK_CALL GetVipRoom(uint8_t *num4);
/**
 * Logs in and writes the wristband's VIP room number (block 13).
 * @param num4 4 bytes, in: four ASCII digits, most significant first (four
 *        zero bytes for no room); out: the four bytes the encoder answered.
 * @return as SetLocker().
 */
NORVIK_API int32_t NORVIK_CALL SetVipRoom(uint8_t *num4);
/**
 * Logs in and removes the deposit-locker number: block 12 becomes four zero
 * bytes.
 * @return as SetLocker().
 */
NORVIK_API int32_t NORVIK_CALL ClearLocker(void);
/**
 * Logs in and removes the deposit-locker number: block 12 becomes four
 * spaces (0x20).
 * @return as SetLocker().
 */
NORVIK_API int32_t NORVIK_CALL ClearLocker2(void);

/* Fitness wristbands. */
/**
 * Reads, without the card login, the inner code of the locker that the
 * fitness wristband on the encoder took.
 * @param num4 4 bytes, out, in reading order (ready for SetFitCard()).
 * @return 0; 1 no encoder; 2 wrong echo or no reply; s + 2 refused with
 *         status s.
 */
NORVIK_API int32_t NORVIK_CALL GetFitCard(uint8_t *num4);
/**
 * Issues a fitness wristband (it opens any free locker) with the number the
 * front desk chose and the PC's current time, without the card login. Does
 * not sound. On status 5 asks the clock question and waits for the answer.
 * @param num4 4 bytes, in: the number in reading order; out: the number the
 *        encoder answered, same order.
 * @return 0 issued; 1 no encoder; 2 wrong echo with status 0; 7 the encoder
 *         judged the PC's clock wrong (the question has been asked); 8 not a
 *         fitness wristband; s + 2 refused with status s; 257 no reply.
 */
NORVIK_API int32_t NORVIK_CALL SetFitCard(uint8_t *num4);
/**
 * Clears the fitness wristband on the encoder, without the card login. Does
 * not sound.
 * @return 0 cleared; 1 no encoder; 2 wrong echo with status 0; 8 not a
 *         fitness wristband; s + 2 refused with status s; 257 no reply.
 */
NORVIK_API int32_t NORVIK_CALL ClearFitCard(void);

/* Shoe-cabinet password, validity time and service cards. */
/**
 * Logs in and reads the wristband's shoe-cabinet password, which the
 * encoder chose at the last issue; it stays readable after the clear until
 * the wristband is issued again.
 * @param pwd4 4 bytes, out: 4 characters, one per byte, no terminating zero.
 * @return as GetHandId().
 */
NORVIK_API int32_t NORVIK_CALL GetShoesBarPassword(uint8_t *pwd4);
/**
 * Logs in and issues the wristband with a shoe-cabinet password chosen by
 * the caller, together with the PC's current time. Neither sounds nor asks;
 * nothing is copied back.
 * @param first4 4 bytes, in: the wristband's number in wire order (reversed
 *        reading order), sent as given.
 * @param second4 4 bytes, in: the password, 4 characters, sent as given.
 * @return 0; 1 no encoder; 2 any login failure, or wrong echo with status
 *         0; s + 2 refused with status s (7: clock wrong, without the
 *         question); 257 no reply.
 */
NORVIK_API int32_t NORVIK_CALL SetCardWithShoesBarPwd(uint8_t *first4, uint8_t *second4);
/**
 * Issues the guest wristband with a period of validity, without the card
 * login: sends its number, the PC's current time in whole minutes since
 * 1970 (low 24 bits) and the validity. Sounds pattern 8 on success; on
 * status 5 asks the clock question and waits for the answer.
 * GetValidTime() reads back the end of the validity.
 * @param uid4 4 bytes, in: the number in reading order; out: the number the
 *        encoder answered, same order.
 * @param validity the period, 0..255 (low 8 bits sent). Its unit is the
 *        encoder firmware's; the bundled simulator counts hours.
 * @return as SetCard() (2: wrong echo only).
 */
NORVIK_API int32_t NORVIK_CALL SetCardTime(uint8_t *uid4, int32_t validity);
/**
 * Logs in and reads the end of the wristband's validity (its block 3, a
 * count of seconds since 1970) as the PC's local date and time.
 * @param dt6 6 bytes, out, packed BCD as GetRTC() writes them: year modulo
 *        100, month 1..12, day, hour, minute, second. Written whenever a
 *        reply was read; after a missed reply they show a date in 2106.
 * @return 0; 1 no encoder; 2 any login failure, wrong echo or no reply;
 *         s + 2 refused with status s.
 */
NORVIK_API int32_t NORVIK_CALL GetValidTime(uint8_t *dt6);
/**
 * Logs in and writes 8 bytes of service-card data onto the card on the
 * encoder, unchanged.
 * @param data8 8 bytes, in; not changed.
 * @return as GetHandId().
 */
NORVIK_API int32_t NORVIK_CALL CloneServiceCard(uint8_t *data8);

/* Checkout QR payload: the 26-byte code, its 52-character hex text, the
 * unscrambled 11-byte record and its 22-character text, and the decoder. */
/**
 * Builds a checkout code for a lock controller that is not networked.
 *
 * Reads the encoder's agent code (as GetReaderVersion_Ext() does; no card
 * login), takes the PC's current time, and scrambles this 13-byte record
 * with random filler bits into 26 bytes (so two calls give different codes
 * for the same record; DecodeQrCode() undoes it):
 *
 * | Record byte | Content |
 * |---|---|
 * | 0..1 | agent code |
 * | 2, 3 | low bytes of @p byte2 and @p byte3 |
 * | 4..5 | hand number, high byte first |
 * | 6..9 | PC time, seconds since 1970, most significant byte first |
 * | 10, 11 | 1, 44 |
 * | 12 | check byte: XOR of bytes 0..11 |
 *
 * Does not sound. (The name is spelled so.)
 * @param byte2 record byte 2 (low 8 bits used).
 * @param byte3 record byte 3 (low 8 bits used).
 * @param handNumber the hand number, 0..65535 (low 16 bits used; binary,
 *        not BCD).
 * @param code26 26 bytes, out: the checkout code.
 * @return 0; 1 no encoder (buffer untouched).
 */
NORVIK_API int32_t NORVIK_CALL BulidQrCode(int32_t byte2, int32_t byte3, int32_t handNumber, uint8_t *code26);
/**
 * Builds the short, unscrambled checkout record: agent code (2 bytes), hand
 * number (high byte first), PC time in seconds since 1970 (most significant
 * byte first), 1, 44, and the XOR of bytes 0..9. Reads the agent code as
 * BulidQrCode() does.
 * @param handNumber the hand number, 0..65535 (low 16 bits used).
 * @param record11 11 bytes, out.
 * @return 0; 1 no encoder (buffer untouched).
 */
NORVIK_API int32_t NORVIK_CALL BulidQrCode2(int32_t handNumber, uint8_t *record11);
/**
 * Builds the checkout text that the QR symbol carries: the code of
 * BulidQrCode() with record bytes 2 and 3 zero and the hand number of the
 * wristband on the encoder (read with GetHandId(), which logs in; its four
 * BCD digits give the number), written as hex text.
 * @param text52 52 characters, out: upper-case hex, no terminating zero.
 * @return 0; 1 no encoder; 2 the hand number could not be read (any
 *         failure). The buffer is untouched unless the result is 0.
 */
NORVIK_API int32_t NORVIK_CALL pbBulidQrCodeStr(char *text52);
/**
 * Builds the record of BulidQrCode2() with the hand number of the wristband
 * on the encoder (as pbBulidQrCodeStr() reads it) and writes it as hex text,
 * unscrambled.
 * @param text22 22 characters, out: upper-case hex, no terminating zero.
 * @return as pbBulidQrCodeStr().
 */
NORVIK_API int32_t NORVIK_CALL pbBulidQrCodeStr2(char *text22);
/**
 * Decodes a checkout code, without the encoder. To decode the 52-character
 * text, turn it into 26 bytes first (two hex digits per byte).
 * @param code26 26 bytes, in: the code; out: overwritten with the
 *        intermediate bit stream (keep a copy if it is still needed).
 * @param decoded10 10 bytes, out, plain binary (not BCD), written whatever
 *        the result:
 *        0..1 hand number, high byte first;
 *        2 year modulo 100; 3 month 1..12; 4 day; 5 hour; 6 minute;
 *        7 second (the checkout time in the PC's local time zone);
 *        8..9 agent code.
 * @return 0 the check byte matches; 1 it does not (the code was altered).
 */
NORVIK_API int32_t NORVIK_CALL DecodeQrCode(uint8_t *code26, uint8_t *decoded10);

/* Text twins: hex text, two upper-case digits per byte, no terminating zero. */
/**
 * ReadRFID() with the number as text.
 * @param text8 8 characters, out: the number as hex text ("00A1C30D").
 * @return as ReadRFID().
 */
NORVIK_API int32_t NORVIK_CALL pbReadRFID(char *text8);
/**
 * SetCard() with the number as text, except that status 5 returns 7
 * without the clock question. Sounds pattern 8 on success.
 * @param text8 8 characters, in: the number as hex text (lower case
 *        accepted); out: the number the encoder answered, upper case.
 * @return as SetCard().
 */
NORVIK_API int32_t NORVIK_CALL pbSetCard(char *text8);
/**
 * ClearCard() with the number as text, except that a failed login returns
 * its own result (1 no encoder, 2 refused). Sounds pattern 9 on success.
 * @param text8 8 characters, out: the cleared wristband's number.
 * @return as ClearCard().
 */
NORVIK_API int32_t NORVIK_CALL pbClearCard(char *text8);
/**
 * ClearCardExt() with the number as text, except that a failed login
 * returns its own result. Sounds pattern 9 on success.
 * @param text8 8 characters, out: the wristband's number.
 * @return as ClearCardExt() (6: a locker number is still on it).
 */
NORVIK_API int32_t NORVIK_CALL pbClearCardExt(char *text8);
/**
 * Not a text twin: logs in and reads a 4-byte word of the wristband with a
 * command of its own, whose meaning is the firmware's. For the
 * deposit-locker number use GetLocker().
 * @param buf4 4 bytes, out, as the encoder sends them.
 * @return as GetHandId().
 */
NORVIK_API int32_t NORVIK_CALL pbGetLocker(uint8_t *buf4);
/**
 * GetHandId() with the record as text.
 * @param text8 8 characters, out: the 4-byte record as hex text ("0857025D").
 * @return as GetHandId().
 */
NORVIK_API int32_t NORVIK_CALL pbGetHandId(char *text8);
/**
 * SetHandId() with the record as text.
 * @param text8 8 characters, in: the record as hex text; out: the record the
 *        encoder answered.
 * @return as GetHandId().
 */
NORVIK_API int32_t NORVIK_CALL pbSetHandId(char *text8);
/**
 * GetHandType() with the record as text.
 * @param text8 8 characters, out: the 4-byte record as hex text.
 * @return as GetHandId().
 */
NORVIK_API int32_t NORVIK_CALL pbGetHandType(char *text8);
/**
 * Read4100RFID() with the identifier as text.
 * @param text10 10 characters, out: the 5-byte identifier as hex text.
 * @return as Read4100RFID().
 */
NORVIK_API int32_t NORVIK_CALL pbRead4100RFID(char *text10);

/* The clock warning of the issue exports: caption (empty) and text in UTF-8;
 * the handler returns 6 (Yes) or 7 (No), which the library does not use.
 * NULL restores the default (a message box on Windows, one line on standard
 * error elsewhere). The handler has the exports' calling convention:
 * __stdcall on 32-bit Windows (a VB6 AddressOf or Delphi stdcall function),
 * the platform's default elsewhere. */
typedef int32_t (NORVIK_CALL *NorvikQuestionHandler)(const char *caption, const char *text);
NORVIK_API void NORVIK_CALL SetQuestionHandler(NorvikQuestionHandler handler);

/* The trace: every 20-byte report to the encoder (direction
 * NORVIK_TRACE_SENT) and from it (NORVIK_TRACE_RECEIVED), handed to the
 * handler during the export that exchanges it. The card-login code is masked
 * first: bytes 2..5 of the login command read 0, and so do those bytes of a
 * later command that still carry the code from the login. The handler must
 * not call the library. NULL ends the trace. */
#define NORVIK_TRACE_SENT 0
#define NORVIK_TRACE_RECEIVED 1
typedef void (NORVIK_CALL *NorvikTraceHandler)(int32_t direction, const uint8_t *report20);
NORVIK_API void NORVIK_CALL SetTraceHandler(NorvikTraceHandler handler);

/* The cause of the last export's outcome on this thread: a code
 * (NORVIK_CAUSE_...) and one line of text in words, beside the export's
 * unchanged result code. */
/** Cause: the export succeeded ("done"); its text may add a word, for
 *  instance on a success sound that the encoder did not answer. */
#define NORVIK_CAUSE_NONE 0
/** Cause: no encoder was found; the text says how many HID interfaces were
 *  looked at (and where, for virtual HID interfaces). */
#define NORVIK_CAUSE_NO_ENCODER 1
/** Cause: the encoder was found but cannot be opened, or the interfaces
 *  cannot be listed; the text names the path and the system's reason ("permission
 *  denied on /dev/hidraw3", with owner, group and mode on Linux). */
#define NORVIK_CAUSE_OPEN_FAILED 2
/** Cause: another program kept the encoder locked for the whole wait (15 s). */
#define NORVIK_CAUSE_ENCODER_BUSY 3
/** Cause: a command could not be sent; the text has the system's reason. The
 *  result is that of a missed reply. */
#define NORVIK_CAUSE_WRITE_FAILED 4
/** Cause: no reply came within 2 s; the text names the command. */
#define NORVIK_CAUSE_NO_REPLY 5
/** Cause: reading the reply failed: the encoder went away mid-exchange; the
 *  text has the system's reason. */
#define NORVIK_CAUSE_DISCONNECTED 6
/** Cause: the reply echoed another command; the text names the command sent
 *  and the one the reply answers. */
#define NORVIK_CAUSE_WRONG_ECHO 7
/** Cause: the encoder refused the command with a status; the text gives the
 *  status and, where the library knows it, its meaning: 1 nothing on the
 *  encoder, 4 the locker number is still set, 5 the PC clock was judged
 *  wrong, 6 the wrong kind of wristband. */
#define NORVIK_CAUSE_REFUSED 8
/** Cause: the encoder refused the card login; the text gives its status. */
#define NORVIK_CAUSE_LOGIN_REFUSED 9
/** Cause: no valid card-login code is configured (NORVIK_CARD_LOGIN_CODE,
 *  the site's settings file, a site's build); nothing was sent. The text
 *  never shows a code. */
#define NORVIK_CAUSE_NO_LOGIN_CODE 10
/** Cause: a null buffer pointer was passed; nothing was sent. */
#define NORVIK_CAUSE_BAD_ARGUMENT 11
/** Cause: data that failed its own check: DecodeQrCode()'s check byte, a PC
 *  year before 2016 in GetRTC(), a hand-number record that is not four
 *  decimal digits with its check byte in pbBulidQrCodeStr() and
 *  pbBulidQrCodeStr2() (whose result stays 0). */
#define NORVIK_CAUSE_BAD_DATA 12
/**
 * The cause of the outcome of the last export called on this thread: a
 * code (NORVIK_CAUSE_...) and one line of text in words an installer
 * understands, with the details the library has (the path and the system's
 * reason, the command and status). It stands beside the export's result
 * code, which stays as each export documents it; the cause may name a
 * fault where the result reports success (GetReaderVersion() after a missed
 * reply gives 0 and NORVIK_CAUSE_NO_REPLY). Needs no encoder.
 *
 * Every export sets it for every outcome, NORVIK_CAUSE_NONE for success,
 * TestFunc() included. Exports that call other exports (the checkout
 * builders, the success sound) end with the cause of their own outcome.
 * CloseReader(), SetQuestionHandler(), SetTraceHandler() and GetLastCause()
 * itself leave it as it was. Each thread has its own; a thread that has
 * called no export reads NORVIK_CAUSE_NONE.
 * @param text a buffer for the text, out: at most @p size - 1 characters
 *        and always a terminating zero (the one text of the library that
 *        has one); a longer text is cut.
 * @param size the buffer's size in characters; below 1 nothing is written.
 * @return the cause's code; -1 for a null @p text (the cause stays).
 */
NORVIK_API int32_t NORVIK_CALL GetLastCause(char *text, int32_t size);

/* The outcome of the last export on this thread: what its result and cause
 * mean to a front desk, as one of the kinds below, with a sentence and a
 * remedy in words. The norvik command line exits with the outcome's code. */
/** Outcome: the export did what was asked; its data may be used. */
#define NORVIK_OUTCOME_DONE 0
/** Outcome: a failure of the caller's own (the command line: a file that
 *  cannot be written); no export gives it. */
#define NORVIK_OUTCOME_FAILED 1
/** Outcome: a null buffer, or an argument refused; nothing was sent. */
#define NORVIK_OUTCOME_BAD_ARGUMENT 2
/** Outcome: no encoder found, or it cannot be opened or is held by another
 *  program. */
#define NORVIK_OUTCOME_NO_ENCODER 3
/** Outcome: no wristband lies on the encoder (status 1). */
#define NORVIK_OUTCOME_NO_WRISTBAND 4
/** Outcome: the encoder refused with a status of its own. */
#define NORVIK_OUTCOME_REFUSED 5
/** Outcome: the wrong kind of wristband: not a guest one, or not a fitness
 *  one (status 6). */
#define NORVIK_OUTCOME_WRONG_KIND 6
/** Outcome: the encoder judged the PC's clock wrong (status 5), or the PC's
 *  clock reads a year before 2016 (GetRTC()). */
#define NORVIK_OUTCOME_CLOCK 7
/** Outcome: the wristband still carries a locker number (status 4). */
#define NORVIK_OUTCOME_LOCKER_SET 8
/** Outcome: ClearCardGetPWD(): the wristband was cleared, but its password
 *  could not be read; the wristband number (bytes 0..3) may be used. */
#define NORVIK_OUTCOME_PASSWORD_UNREAD 9
/** Outcome: DecodeQrCode(): the checkout code's check byte differs. */
#define NORVIK_OUTCOME_CHECK_BYTE 10
/** Outcome: the link failed: no reply in time, a reply to another command,
 *  the encoder went away, the card login was refused or no card-login code
 *  is configured. Also after a result of 0 from the exports that check
 *  nothing (GetReaderVersion(), the checkout builders) when the reply they
 *  used did not come. */
#define NORVIK_OUTCOME_LINK 11
/** Outcome: data from the wristband failed its own check (the checkout
 *  builders: a hand-number record that is not four decimal digits with its
 *  check byte). */
#define NORVIK_OUTCOME_BAD_DATA 12

/** GetLastOutcome() part: the outcome's word ("done", "no-wristband", ...). */
#define NORVIK_OUTCOME_WORD 0
/** GetLastOutcome() part: one sentence in words ("no reply from the encoder
 *  within 2 s"). */
#define NORVIK_OUTCOME_SENTENCE 1
/** GetLastOutcome() part: what to do about it ("" when it was done). */
#define NORVIK_OUTCOME_REMEDY 2
/**
 * The outcome of the last export called on this thread: its kind
 * (NORVIK_OUTCOME_...), which says whether the data that export returned
 * may be used, and, as text, its word, its sentence or its remedy. It is
 * read from the export's result and cause (GetLastCause()) and stands
 * beside both; the result stays as each export documents it. An export's
 * data may be used only when its outcome is NORVIK_OUTCOME_DONE (with
 * NORVIK_OUTCOME_PASSWORD_UNREAD: the number of the wristband cleared):
 * GetReaderVersion() after a missed reply returns 0 with bytes 0xFF, and
 * its outcome is NORVIK_OUTCOME_LINK. Needs no encoder; the same exports
 * leave it alone as leave the cause alone, GetLastOutcome() among them.
 * @param part NORVIK_OUTCOME_WORD, NORVIK_OUTCOME_SENTENCE or
 *        NORVIK_OUTCOME_REMEDY.
 * @param text a buffer for the text, out: at most @p size - 1 characters
 *        and always a terminating zero; a longer text is cut.
 * @param size the buffer's size in characters; below 1 nothing is written.
 * @return the outcome's code; -1 for a null @p text or an unknown @p part
 *         (the outcome stays).
 */
NORVIK_API int32_t NORVIK_CALL GetLastOutcome(int32_t part, char *text, int32_t size);

#ifdef __cplusplus
}
#endif

#endif /* NORVIK_READER_H */
