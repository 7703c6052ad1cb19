#include "platform/linux/UserNames.h"

#include <QMutexLocker>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace tovrin {

QString UserNames::learn(uid_t uid) {
    if (const std::optional<QString> name = known(uid))
        return *name;
    // Asked without the lock held: another uid's answer need not wait for this one.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 1024));
    passwd entry{};
    passwd* found = nullptr;
    int error = 0;
    while ((error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < std::size_t{1024} * 1024)
        buffer.resize(buffer.size() * 2);
    QString name =
        error == 0 && found ? QString::fromLocal8Bit(found->pw_name) : QString::number(qulonglong(uid));
    // A database that failed to answer may answer next time.
    if (error != 0)
        return name;
    const QMutexLocker lock(&m_mutex);
    m_names.insert(uid, name);
    return name;
}

std::optional<QString> UserNames::known(uid_t uid) const {
    const QMutexLocker lock(&m_mutex);
    const auto it = m_names.constFind(uid);
    if (it == m_names.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace tovrin
