/* A minimal host of the virtual HID protocol in plain C: the connect walk
 * and one exchange, as the library makes them for one export, without the
 * library. The benchmarks compare the two. */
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

#ifdef __cplusplus
}
#endif

#endif
