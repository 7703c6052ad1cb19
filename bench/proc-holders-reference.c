// The least work that finds who holds a file system: one pass through /proc, matching the device
// number of each process's cwd, root, executable, open files and mapped files. bench/goals sets
// `tovrin list` against it.
// Usage: proc-holders-reference MOUNT_PATH...   (at most 64)
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Bounded by the 64 bits of the masks below; a larger limit needs a wider type.
enum { maxDevices = 64 };

// Index i ties three things together: devices[i], bit i of each mask, and the path argv[i + 1].
static dev_t devices[maxDevices];
static int deviceCount;

struct holder {
    pid_t pid;
    uint64_t devices; // bit i: holds devices[i]
    // Takes up to 16 bytes read from comm, plus the terminator.
    char name[17];
};

// Gives a mask with one bit set, or 0 for a device that was not asked about. The 64-bit constant
// matters: shifting a plain int by 40, say, would be undefined.
static uint64_t matching(dev_t dev) {
    for (int i = 0; i < deviceCount; ++i)
        if (devices[i] == dev)
            return UINT64_C(1) << i;
    return 0;
}

// With flags 0 the links under /proc are followed, so st_dev belongs to the file behind "cwd" or
// "fd/3", not to /proc. A link that cannot be followed counts as no match.
static uint64_t statMatch(int dirFd, const char* name) {
    struct stat st;
    return fstatat(dirFd, name, &st, 0) == 0 ? matching(st.st_dev) : 0;
}

// Leaves *p on the first character that is not a lowercase hex digit: "08:11" yields 8 and stops
// at the colon.
static unsigned long hex(const char** p) {
    unsigned long v = 0;
    for (;; ++*p) {
        const char c = **p;
        if (c >= '0' && c <= '9')
            v = v * 16 + (unsigned long)(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + (unsigned long)(c - 'a' + 10);
        else
            return v;
    }
}

// One maps line: "start-end perms offset MAJ:MIN inode path".
static uint64_t mapsLineMatch(const char* line, const char* end) {
    const char* p = line;
    // Skips the address range, the permissions and the offset. For "7f00-7f10 r--p 00000000 08:11
    // 123 /x" p then stands at "08", so major is 8, minor is 17 and the inode starts with '1'.
    for (int field = 0; field < 3; ++field) {
        while (p < end && *p != ' ')
            ++p;
        ++p;
    }
    if (p >= end)
        return 0;
    const unsigned long major = hex(&p);
    ++p; // ':'
    const unsigned long minor = hex(&p);
    ++p;
    if (p >= end || *p == '0') // inode 0: anonymous memory
        return 0;
    return matching(makedev(major, minor));
}

static uint64_t mapsMatch(int pidFd) {
    const int fd = openat(pidFd, "maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // Static, so 64 KiB stay off the stack; that also makes the function usable by one thread at a
    // time.
    static char buffer[65536];
    uint64_t found = 0;
    size_t kept = 0;
    ssize_t n;
    while ((n = read(fd, buffer + kept, sizeof buffer - kept)) > 0) {
        const char* p = buffer;
        const char* end = buffer + kept + (size_t)n;
        const char* newline;
        while ((newline = memchr(p, '\n', (size_t)(end - p))) != NULL) {
            found |= mapsLineMatch(p, newline);
            p = newline + 1;
        }
        // A read may end in the middle of a line. If 40 bytes are left over, they move to the
        // front and the next read appends after them. memmove is used because the two ranges can
        // overlap.
        kept = (size_t)(end - p);
        memmove(buffer, p, kept);
    }
    close(fd);
    return found;
}

static uint64_t fdMatch(int pidFd) {
    const int fd = openat(pidFd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // On success the stream owns fd, and closedir closes it; only a failed fdopendir leaves that
    // to this function. fd stays valid for statMatch while the directory is read.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return 0;
    }
    uint64_t found = 0;
    for (struct dirent* entry; (entry = readdir(dir)) != NULL;)
        if (entry->d_name[0] != '.')
            found |= statMatch(fd, entry->d_name);
    closedir(dir);
    return found;
}

int main(int argc, char** argv) {
    if (argc < 2 || argc - 1 > maxDevices) {
        fprintf(stderr, "usage: %s MOUNT_PATH... (at most %d)\n", argv[0], maxDevices);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            perror(argv[i]);
            return 1;
        }
        devices[deviceCount++] = st.st_dev;
    }
    // Shifting by 64 would be undefined, so a full table has its own case. Three devices give (1
    // << 3) - 1 = 7, the lowest three bits.
    const uint64_t all = deviceCount == 64 ? UINT64_MAX : (UINT64_C(1) << deviceCount) - 1;

    struct holder* holders = NULL;
    size_t count = 0, capacity = 0;
    const int procFd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* proc = procFd < 0 ? NULL : fdopendir(procFd);
    if (!proc) {
        perror("/proc");
        return 1;
    }
    for (struct dirent* entry; (entry = readdir(proc)) != NULL;) {
        // Process directories start with a digit from 1 to 9; this drops "self", "meminfo" and the
        // like.
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        // Later lookups go through this descriptor, so if the process ends and its pid is reused,
        // they fail rather than describe the newcomer.
        const int pidFd = openat(procFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (pidFd < 0)
            continue; // it ended meanwhile
        uint64_t found = statMatch(pidFd, "cwd") | statMatch(pidFd, "root") | statMatch(pidFd, "exe");
        // Three stats come first, then the open files, then the text of maps. Each further step is
        // skipped once all the requested devices are found.
        if (found != all)
            found |= fdMatch(pidFd);
        if (found != all)
            found |= mapsMatch(pidFd);
        if (found) {
            if (count == capacity) {
                // Grows 64, 128, 256 and so on, so few reallocations are needed however many
                // holders turn up.
                capacity = capacity ? capacity * 2 : 64;
                holders = realloc(holders, capacity * sizeof *holders);
                if (!holders)
                    return 1;
            }
            struct holder* h = &holders[count++];
            h->pid = atoi(entry->d_name);
            h->devices = found;
            h->name[0] = '\0';
            const int commFd = openat(pidFd, "comm", O_RDONLY | O_CLOEXEC);
            if (commFd >= 0) {
                const ssize_t n = read(commFd, h->name, sizeof h->name - 1);
                // For "bash\n" n is 5 and the terminator lands on index 4. A failed or empty read
                // leaves an empty name.
                h->name[n > 0 ? n - 1 : 0] = '\0'; // without the newline
                close(commFd);
            }
        }
        close(pidFd);
    }
    // Closes procFd too, which the loop needed for openat.
    closedir(proc);

    // Each path is followed by its own holders, so a process holding two of the volumes is printed
    // under both.
    for (int i = 0; i < deviceCount; ++i) {
        printf("%s\n", argv[i + 1]);
        for (size_t j = 0; j < count; ++j)
            if (holders[j].devices & (UINT64_C(1) << i))
                printf("%d %s\n", holders[j].pid, holders[j].name);
    }
    free(holders);
    return 0;
}
