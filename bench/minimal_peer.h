/* A minimal host of the virtual HID protocol in plain C: the connect walk
 * and one exchange, as the library makes them, and round trips on a
 * connection opened once, without the library. The benchmarks compare. */
#ifndef NORVIK_MINIMAL_PEER_H
#define NORVIK_MINIMAL_PEER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Finds the first interface of DIR that greets as the encoder, opens it twice
 * (write and read connection), sends REPORT (20 bytes) and reads one 20-byte
 * reply into REPLY within 2000 ms. 0 on a reply, 1 with no encoder, 2 with
 * no reply. */
int minimal_peer_exchange(const char *dir, const uint8_t *report, uint8_t *reply);

/* The encoder's interface of DIR found and opened once, for round trips on
 * the open connection: the connection, or -1 with no encoder. */
int minimal_peer_open(const char *dir);

/* One round trip on CONNECTION: the reports queued on it are dropped (the
 * device sends each one to every connection), REPORT is sent and one 20-byte
 * reply read into REPLY within 2000 ms. 0 on a reply, 2 with none. */
int minimal_peer_round_trip(int connection, const uint8_t *report, uint8_t *reply);

#ifdef __cplusplus
}
#endif

#endif
