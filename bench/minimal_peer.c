#define _GNU_SOURCE
#include "minimal_peer.h"

#include <dirent.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

enum { kReportSize = 20, kMaxMembers = 128, kGreetingWaitMs = 1000, kReplyWaitMs = 2000 };
static const uint8_t kEncoderGreeting[4] = {0xC4, 0x10, 0xCD, 0x83};

static int compare_names(const void *a, const void *b) {
    return strcmp(*(const char *const *)a, *(const char *const *)b);
}

/* One message of exactly SIZE bytes within WAIT_MS, or -1. */
static int receive(int fd, uint8_t *buffer, size_t size, int wait_ms) {
    struct pollfd waiting = {fd, POLLIN, 0};
    /* Larger than either expected message, so one that is too long is noticed and refused: 21
       bytes where 20 are due give got = 21. */
    uint8_t message[32];
    ssize_t got;
    if (poll(&waiting, 1, wait_ms) != 1 || (waiting.revents & POLLIN) == 0) return -1;
    got = recv(fd, message, sizeof message, MSG_DONTWAIT);
    if (got != (ssize_t)size) return -1;
    memcpy(buffer, message, size);
    return 0;
}

/* A connection that has greeted; -1 for anything else. */
static int open_interface(const char *path, uint8_t greeting[4]) {
    struct sockaddr_un address;
    int fd;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof address.sun_path) return -1;
    strcpy(address.sun_path, path);
    fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (connect(fd, (const struct sockaddr *)&address, sizeof address) != 0 ||
        receive(fd, greeting, 4, kGreetingWaitMs) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/* The walk: the first interface of DIR that greets as the encoder, opened
 * (and opened a second time into *READER unless READER is NULL); -1 when
 * there is none. */
static int open_encoder(const char *dir, int *reader) {
    char **names = NULL;
    size_t count = 0, capacity = 0, walked, i;
    char path[sizeof(((struct sockaddr_un *)0)->sun_path)];
    int device = -1;
    DIR *entries = opendir(dir);
    struct dirent *entry;
    uint8_t greeting[4];

    if (entries == NULL) return -1;
    /* Like the library: the entries in byte order, the first 128 walked. */
    while ((entry = readdir(entries)) != NULL) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        if (count == capacity) {
            char **grown = realloc(names, (capacity = 2 * capacity + 16) * sizeof names[0]);
            if (grown == NULL) break;
            names = grown;
        }
        names[count++] = strdup(entry->d_name);
    }
    closedir(entries);
    if (count > 0) qsort(names, count, sizeof names[0], compare_names);
    walked = count < kMaxMembers ? count : kMaxMembers;

    for (i = 0; i < walked && device < 0; ++i) {
        int fd;
        snprintf(path, sizeof path, "%s/%s", dir, names[i]);
        fd = open_interface(path, greeting);
        if (fd < 0) continue;
        if (memcmp(greeting, kEncoderGreeting, 4) == 0) {
            device = fd;
            if (reader != NULL) *reader = open_interface(path, greeting);
        } else {
            close(fd);
        }
    }
    for (i = 0; i < count; ++i) free(names[i]);
    free(names);
    return device;
}

int minimal_peer_exchange(const char *dir, const uint8_t *report, uint8_t *reply) {
    int reader = -1, result = 2;
    const int device = open_encoder(dir, &reader);
    if (device < 0) return 1;

    memset(reply, 0xFF, kReportSize);
    if (reader >= 0 && send(device, report, kReportSize, MSG_NOSIGNAL) == kReportSize &&
        receive(reader, reply, kReportSize, kReplyWaitMs) == 0)
        result = 0;
    close(device);
    if (reader >= 0) close(reader);
    return result;
}

int minimal_peer_open(const char *dir) { return open_encoder(dir, NULL); }

int minimal_peer_round_trip(int connection, const uint8_t *report, uint8_t *reply) {
    uint8_t queued[32];
    while (recv(connection, queued, sizeof queued, MSG_DONTWAIT) > 0) {
    }
    memset(reply, 0xFF, kReportSize);
    if (send(connection, report, kReportSize, MSG_NOSIGNAL) != kReportSize) return 2;
    return receive(connection, reply, kReportSize, kReplyWaitMs) == 0 ? 0 : 2;
}
