#include "platform/linux/mounts/BlockDeviceProbe.h"

#include "platform/linux/children/ChildReaper.h"
#include "platform/linux/children/CommandRun.h"
#include "platform/linux/children/MemorySharingChild.h"
#include "support/PathCodec.h"
#include "support/UniqueFd.h"

#include <QFile>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <blkid/blkid.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tovrin {

namespace {

// udev writes labels with every unsafe byte as \xNN.
QByteArray decodeUdevEscapes(const QByteArray& value) {
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 3 < value.size() && value[i + 1] == 'x') {
            bool ok = false;
            const int byte = value.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(byte));
                i += 3;
                continue;
            }
        }
        out.append(value[i]);
    }
    return out;
}

std::optional<QString> nonEmpty(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return std::nullopt;
    return decodePath(bytes);
}

struct ToolAnswer {
    bool answered = false;  // false: still at work when the limit came
    bool succeeded = false; // it answered with exit status 0
    QByteArray output;
};

} // namespace

// Devices whose probe was left waiting in the kernel: not asked again until it ends, so that a
// drive that stays stuck gathers one waiting child, not one per look. Shared with the threads that
// reap those children, which may outlive the probe.
struct StuckDevices {
    std::mutex lock;
    QSet<QByteArray> devices;
};

namespace {

bool isStuck(StuckDevices& stuck, const QByteArray& device) {
    const std::lock_guard lock(stuck.lock);
    return stuck.devices.contains(device);
}

// A tool started with a clean environment and nothing but a pipe for its output, to be answered
// by `deadline`. Several run at once: each is mostly its own start-up.
struct ToolChild {
    pid_t pid = -1; // -1: it could not be started
    UniqueFd output;
    std::chrono::steady_clock::time_point deadline;
    MemorySharingChild shared; // when it runs on this process's memory instead of a program
};

ToolChild startTool(const QByteArray& tool, const QList<QByteArray>& arguments,
                    std::chrono::milliseconds limit) {
    ToolChild child;
    child.deadline = std::chrono::steady_clock::now() + limit;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return child;
    child.output = UniqueFd(ends[0]);
    UniqueFd childsEnd(ends[1]);
    const UniqueFd nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!nothing.isOpen())
        return child;
    std::vector<char*> argv{const_cast<char*>(tool.constData())};
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    char locale[] = "LC_ALL=C";
    char* environment[] = {locale, nullptr};
    int error = 0;
    const pid_t pid = CommandRun::launch(
        {tool.constData(), argv.data(), environment, nothing.get(), childsEnd.get(), nothing.get()}, error);
    if (pid < 0)
        return child;
    if (error != 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return child;
    }
    child.pid = pid;
    return child;
}

// Killed, and left to end whenever the kernel lets it, and reaped then, so that a long-lived
// caller collects no zombies. `device`, when given, is known as stuck until then.
void abandonTool(ToolChild& child, const std::shared_ptr<StuckDevices>& stuck, const QByteArray& device) {
    if (child.pid < 0)
        return;
    const pid_t pid = std::exchange(child.pid, -1);
    if (!device.isEmpty()) {
        const std::lock_guard lock(stuck->lock);
        stuck->devices.insert(device);
    }
    auto asked = [device, stuck] {
        if (device.isEmpty())
            return;
        const std::lock_guard lock(stuck->lock);
        stuck->devices.remove(device);
    };
    if (child.shared.pid == pid) {
        child.shared.abandon(std::move(asked));
        return;
    }
    ::kill(pid, SIGKILL);
    reapWhenEnded(pid, std::move(asked));
}

// Its output and exit, or, past its deadline, nothing: a child that does not end by then is
// abandoned.
ToolAnswer awaitTool(ToolChild& child, const std::shared_ptr<StuckDevices>& stuck, const QByteArray& device) {
    if (child.pid < 0)
        return {true, false, {}};
    using Clock = std::chrono::steady_clock;
    const auto remaining = [&child] {
        return int(std::max<qint64>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(child.deadline - Clock::now()).count()));
    };
    ToolAnswer answer;
    bool ended = false;
    char chunk[4096];
    while (!ended) {
        pollfd ready{child.output.get(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, remaining());
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            break;
        const ssize_t n = ::read(child.output.get(), chunk, sizeof chunk);
        if (n > 0 && answer.output.size() < qsizetype{64} * 1024)
            answer.output.append(chunk, n);
        else if (n == 0 || (n < 0 && errno != EINTR))
            ended = true;
    }
    // Its output is closed when it exits; its exit follows at once.
    while (ended) {
        int status = 0;
        const pid_t reaped = ::waitpid(child.pid, &status, WNOHANG);
        if (reaped == child.pid || (reaped < 0 && errno != EINTR)) {
            answer.answered = true;
            answer.succeeded = reaped == child.pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            child.pid = -1;
            child.shared.release();
            return answer;
        }
        if (remaining() == 0)
            break;
        ::usleep(1000);
    }
    abandonTool(child, stuck, device);
    answer.output.clear();
    return answer;
}

struct DirectRead {
    alignas(4096) char block[4096]; // direct reads go to memory aligned like the device's blocks
    int output = -1;                // its end of the pipe, closed when it ends
    char path[PATH_MAX];
};
static_assert(sizeof(DirectRead) <= MemorySharingChild::argumentSpace);

// Nothing open but its end of the pipe, so that one left waiting keeps no other descriptor alive.
__attribute__((no_sanitize_address)) int readPastTheCache(void* argument) {
    auto* const read = static_cast<DirectRead*>(argument);
    MemorySharingChild::keepOnly("tovrin-read", read->output);
    const long device = ::syscall(SYS_openat, AT_FDCWD, read->path, O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (device < 0)
        ::syscall(SYS_exit, 1);
    const long got = ::syscall(SYS_read, device, read->block, sizeof read->block);
    ::syscall(SYS_exit, got >= 0 ? 0 : 1);
    return 0;
}

// One block read past every cache: whether the device answers at all. A child on this process's
// memory, not a program: starting one costs more than an idle device's whole answer.
ToolChild startDirectRead(const QByteArray& path, std::chrono::milliseconds limit) {
    ToolChild child;
    child.deadline = std::chrono::steady_clock::now() + limit;
    DirectRead read;
    if (path.size() >= qsizetype(sizeof read.path))
        return child;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return child;
    child.output = UniqueFd(ends[0]);
    const UniqueFd childsEnd(ends[1]);
    read.output = childsEnd.get();
    std::memcpy(read.path, path.constData(), size_t(path.size()) + 1);
    int error = 0;
    child.shared = MemorySharingChild::start(&readPastTheCache, &read, sizeof read, error);
    child.pid = child.shared.pid;
    return child;
}

std::optional<bool> answersDirectly(ToolChild& read, const std::shared_ptr<StuckDevices>& stuck,
                                    const QByteArray& path) {
    const ToolAnswer answer = awaitTool(read, stuck, path);
    if (!answer.answered)
        return false;
    // A refusal (no direct reads here) says nothing of the drive.
    return answer.succeeded ? std::optional<bool>(true) : std::nullopt;
}

// What `blkid -p -o udev` says of one device.
FileSystemIdentity identityFromProbe(const QByteArray& output) {
    QByteArray uuid, label;
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("ID_FS_UUID="))
            uuid = line.mid(11);
        else if (line.startsWith("ID_FS_LABEL_ENC="))
            label = decodeUdevEscapes(line.mid(16));
    }
    FileSystemIdentity identity;
    identity.uuid = nonEmpty(uuid);
    identity.label = nonEmpty(label);
    return identity;
}

} // namespace

BlockDeviceProbe::BlockDeviceProbe(QString udevDataDir, QString blkid, std::chrono::milliseconds limit,
                                   QString sysRoot)
    : m_udevDataDir(std::move(udevDataDir)), m_sysRoot(std::move(sysRoot)), m_blkid(std::move(blkid)),
      m_limit(limit), m_stuck(std::make_shared<StuckDevices>()) {}

QString BlockDeviceProbe::defaultBlkid() {
    // Never found through PATH: this may run as root.
    for (const char* path : {"/usr/sbin/blkid", "/sbin/blkid"}) {
        if (::access(path, X_OK) == 0)
            return QString::fromLatin1(path);
    }
    return {};
}

FileSystemIdentity BlockDeviceProbe::identify(const QString& devicePath, dev_t devno,
                                              const QString& fsType) const {
    return identifyAll({{devicePath, devno, fsType}}).constFirst();
}

FileSystemIdentity BlockDeviceProbe::fromUdev(dev_t devno) const {
    QFile file(QStringLiteral("%1/b%2:%3").arg(m_udevDataDir).arg(major(devno)).arg(minor(devno)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The kernel numbers each disk it is given in turn (a partition has its disk's number), and
    // udev links its record by that number: another number is another disk's record.
    const QString device =
        QStringLiteral("%1/dev/block/%2:%3/").arg(m_sysRoot).arg(major(devno)).arg(minor(devno));
    std::optional<quint64> sequence;
    for (const QString& at : {device + QStringLiteral("diskseq"), device + QStringLiteral("../diskseq")}) {
        QFile seq(at);
        if (!seq.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        const quint64 value = seq.read(32).trimmed().toULongLong(&ok);
        if (ok) {
            sequence = value;
            break;
        }
    }
    QByteArray uuid, label, labelEncoded;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const auto& line : lines) {
        if (sequence && line.startsWith("S:disk/by-diskseq/")) {
            bool ok = false;
            const quint64 recorded = line.mid(18).split('-').first().toULongLong(&ok);
            if (ok && recorded != *sequence)
                return {};
        } else if (line.startsWith("E:ID_FS_UUID="))
            uuid = line.mid(13);
        else if (line.startsWith("E:ID_FS_LABEL_ENC="))
            labelEncoded = line.mid(18);
        else if (line.startsWith("E:ID_FS_LABEL="))
            label = line.mid(14);
    }
    if (!labelEncoded.isEmpty())
        label = decodeUdevEscapes(labelEncoded);
    return {nonEmpty(uuid), nonEmpty(label)};
}

FileSystemIdentity BlockDeviceProbe::fromDevice(const QString& devicePath, const QString& fsType) const {
    const QByteArray path = encodePath(devicePath);
    // A device this user may not read (a desktop user's view) is not worth a child.
    if (m_blkid.isEmpty() || ::access(path.constData(), R_OK) != 0)
        return {};
    // Cached blocks answer for a drive that stopped: only a read past the cache tells.
    if (isStuck(*m_stuck, path)) {
        FileSystemIdentity identity;
        identity.responding = false;
        return identity;
    }
    // The kernel names the type already; trying every other prober only costs reads. Names it
    // does not share with libblkid (fuseblk), or that differ from the one on the disk (ext3
    // mounted by the ext4 driver), get the full probe.
    const QByteArray type = fsType.toLatin1();
    const bool narrowed = !type.isEmpty() && blkid_known_fstype(type.constData());
    const auto probe = [&](bool narrow) {
        QList<QByteArray> arguments{"-p", "-o", "udev"};
        if (narrow)
            arguments << "-n" << type;
        // "--" and a path that is absolute: nothing in a device's name can be taken for an option.
        arguments << "--" << path;
        return startTool(encodePath(m_blkid), arguments, m_limit);
    };
    // The read past the cache and the probe at once: each child is mostly its own start-up.
    ToolChild direct = startDirectRead(path, m_limit);
    ToolChild first = probe(narrowed);
    const std::optional<bool> answers = answersDirectly(direct, m_stuck, path);
    if (answers == false) {
        abandonTool(first, m_stuck, path);
        FileSystemIdentity identity;
        identity.responding = false;
        return identity;
    }
    ToolAnswer answer = awaitTool(first, m_stuck, path);
    if (answer.answered && narrowed && !answer.output.contains("ID_FS_TYPE=")) {
        ToolChild full = probe(false);
        answer = awaitTool(full, m_stuck, path);
    }
    FileSystemIdentity identity;
    if (!answer.answered) {
        identity.responding = false;
        return identity;
    }
    identity = identityFromProbe(answer.output);
    identity.responding = answers;
    return identity;
}

QList<FileSystemIdentity> BlockDeviceProbe::identifyAll(const QList<Request>& devices) const {
    QList<std::optional<FileSystemIdentity>> read(devices.size());
    // The devices one child may read, by the type that narrows their probe.
    QMap<QByteArray, QList<qsizetype>> byType;
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const QByteArray path = encodePath(devices[i].devicePath);
        if (m_blkid.isEmpty() || ::access(path.constData(), R_OK) != 0 || isStuck(*m_stuck, path))
            continue;
        const QByteArray type = devices[i].fsType.toLatin1();
        byType[!type.isEmpty() && blkid_known_fstype(type.constData()) ? type : QByteArray()].append(i);
    }
    for (auto group = byType.cbegin(); group != byType.cend(); ++group) {
        if (group->size() < 2)
            continue;
        QList<QByteArray> arguments{"-p", "-o", "udev"};
        if (!group.key().isEmpty())
            arguments << "-n" << group.key();
        arguments << "--";
        for (const qsizetype i : *group)
            arguments << encodePath(devices[i].devicePath);
        ToolChild groupProbe = startTool(encodePath(m_blkid), arguments, m_limit);
        // Each device's read past the cache meanwhile, all at once.
        std::vector<ToolChild> directReads;
        for (const qsizetype i : *group)
            directReads.push_back(startDirectRead(encodePath(devices[i].devicePath), m_limit));
        const ToolAnswer answer = awaitTool(groupProbe, m_stuck, {});
        QList<std::optional<bool>> answers;
        for (qsizetype k = 0; k < group->size(); ++k)
            answers.append(answersDirectly(directReads[size_t(k)], m_stuck,
                                           encodePath(devices[(*group)[k]].devicePath)));
        // One record per device, a blank line between them; a device that gave none (another type
        // after all), or a child that did not answer, leaves the group to be read one by one.
        const QByteArray output = answer.output.trimmed();
        if (!answer.answered || output.isEmpty())
            continue;
        QList<QByteArray> records;
        for (qsizetype start = 0; start <= output.size();) {
            qsizetype end = output.indexOf("\n\n", start);
            if (end < 0)
                end = output.size();
            records.append(output.mid(start, end - start));
            start = end + 2;
        }
        const bool whole = records.size() == group->size() &&
                           std::none_of(records.cbegin(), records.cend(),
                                        [](const QByteArray& r) { return r.trimmed().isEmpty(); });
        if (!whole)
            continue;
        for (qsizetype k = 0; k < group->size(); ++k) {
            const qsizetype i = (*group)[k];
            // One that does not answer past the cache is read alone, and found not responding.
            if (answers[k] == false)
                continue;
            read[i] = identityFromProbe(records[k]);
            read[i]->responding = answers[k];
        }
    }
    // The superblock itself when we may read it: udev's copy lags behind a device that was just
    // reused (a loop device attached to another image).
    QList<FileSystemIdentity> identities;
    identities.reserve(devices.size());
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const Request& device = devices[i];
        FileSystemIdentity identity = read[i] ? *read[i] : fromDevice(device.devicePath, device.fsType);
        if (!identity.uuid && !identity.label) {
            const std::optional<bool> responding = identity.responding;
            identity = fromUdev(device.devno);
            identity.responding = responding;
        }
        identities.append(std::move(identity));
    }
    return identities;
}

} // namespace tovrin
