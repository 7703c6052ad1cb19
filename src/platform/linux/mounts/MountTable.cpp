/*
 * Copies libmount's mount table into plain MountEntry values and answers lookups on them. read()
 * and parseFile() differ only in the parser they hand to parseWith(), which owns the libmount
 * table and has collect() copy it. findTarget() and coversOf() work on the caller's vector alone,
 * so they are as current as that vector. A table that fails to parse gives an empty vector, the
 * same as one without entries.
 */
#include "platform/linux/mounts/MountTable.h"

#include "support/PathCodec.h"

#include <libmount/libmount.h>

namespace tovrin {

namespace {

// libmount gives null for a field the entry lacks; it becomes an empty string.
QString text(const char* s) {
    return s ? decodePath(QByteArray(s)) : QString();
}

std::vector<MountEntry> collect(libmnt_table* table) {
    std::vector<MountEntry> entries;
    libmnt_iter* iter = mnt_new_iter(MNT_ITER_FORWARD);
    if (!iter)
        return entries;
    libmnt_fs* fs = nullptr;
    while (mnt_table_next_fs(table, iter, &fs) == 0) {
        MountEntry entry;
        entry.id = mnt_fs_get_id(fs);
        entry.parentId = mnt_fs_get_parent_id(fs);
        entry.devno = mnt_fs_get_devno(fs);
        entry.source = text(mnt_fs_get_source(fs));
        entry.target = text(mnt_fs_get_target(fs));
        entry.root = text(mnt_fs_get_root(fs));
        entry.fsType = text(mnt_fs_get_fstype(fs));
        entry.fsOptions = text(mnt_fs_get_fs_options(fs));
        entry.userOptions = text(mnt_fs_get_user_options(fs));
        entries.push_back(std::move(entry));
    }
    mnt_free_iter(iter);
    return entries;
}

std::vector<MountEntry> parseWith(int (*parse)(libmnt_table*, const char*), const char* path) {
    libmnt_table* table = mnt_new_table();
    if (!table)
        return {};
    std::vector<MountEntry> entries;
    if (parse(table, path) == 0)
        entries = collect(table);
    // The entries hold their own copies of the strings, so the table that owned the originals can
    // go.
    mnt_unref_table(table);
    return entries;
}

} // namespace

std::vector<MountEntry> MountTable::read() {
    // The "mtab" reader is /proc/self/mountinfo plus the userspace options libmount keeps in utab.
    return parseWith(mnt_table_parse_mtab, nullptr);
}

std::vector<MountEntry> MountTable::parseFile(const QByteArray& path) {
    return parseWith(mnt_table_parse_file, path.constData());
}

std::optional<MountEntry> MountTable::findTarget(const std::vector<MountEntry>& entries,
                                                 const QString& target) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->target == target)
            return *it;
    }
    return std::nullopt;
}

std::vector<MountEntry> MountTable::coversOf(const std::vector<MountEntry>& entries,
                                             const MountEntry& mount) {
    std::vector<MountEntry> covers;
    // With mount 30 at /mnt, 31 on 30 and 32 on 31, all at /mnt, the walk returns 31, then 32. A
    // mount at /mnt/sub also has 30 as its parent, but its target rules it out. The size limit
    // ends the walk even if parent ids form a loop.
    int top = mount.id;
    // Each cover sits on the one below; the table need not list them in that order.
    for (bool found = true; found && covers.size() < entries.size();) {
        found = false;
        for (const MountEntry& entry : entries) {
            if (entry.parentId == top && entry.id != top && entry.target == mount.target) {
                covers.push_back(entry);
                top = entry.id;
                found = true;
                break;
            }
        }
    }
    return covers;
}

} // namespace tovrin
