// A mount table (mountinfo), escapes in paths included, read from a file as the program does.
#include "FuzzInput.h"
#include "platform/linux/mounts/MountTable.h"

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("mountinfo", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (write(fd, data, size) == ssize_t(size))
        (void)tovrin::MountTable::parseFile("/proc/self/fd/" + QByteArray::number(fd));
    close(fd);
    return 0;
}
