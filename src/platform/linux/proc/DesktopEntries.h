#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tovrin {

// What users call a program: its desktop entry's Name and Icon.
struct DesktopApplication {
    QString name;
    QString icon; // the Icon key as written: a theme name or a path; empty for none
};

// One parsed desktop entry, what naming a program needs of it.
struct DesktopEntry {
    QString name; // Name, or the best Name[locale] for the locales given
    QString icon;
    QString tryExec;
    QString program;          // Exec's program (after an env wrapper, or the script an interpreter runs)
    bool application = false; // Type=Application
    bool plain = false;       // Exec runs it with no arguments but field codes: the program's own entry
};

// Parses the [Desktop Entry] group; absent for a file that has none, or no Name. `locales` in
// the order the user prefers them ("de_DE@euro" tried as de_DE@euro, de_DE, de@euro, de).
std::optional<DesktopEntry> parseDesktopEntry(const QByteArray& text, const QStringList& locales);
// Exec's program: its first word unquoted, past `env VAR=value` and field codes; for an interpreter
// the script it runs. Empty when there is none.
// `plain`: it has no other arguments.
QString execProgram(const QString& exec, bool* plain = nullptr);
// The user's message locales, from LANGUAGE, LC_ALL, LC_MESSAGES and LANG, as they take priority.
QStringList messageLocales();

// Where the entries are read from and how their programs are found.
struct DesktopEntryFolders {
    QStringList applications; // $XDG_DATA_HOME/applications first, then each $XDG_DATA_DIRS's
    QStringList path;         // the folders of PATH
    QStringList locales;

    static DesktopEntryFolders fromEnvironment();
};

// Every application entry by the program it runs, read again when a folder's time changed. Reads
// block: refresh from a worker; find from anywhere, it reads nothing.
class DesktopEntryIndex {
public:
    static constexpr qint64 maxFileSize = qint64{64} * 1024;
    static constexpr int maxEntries = 4000;

    explicit DesktopEntryIndex(DesktopEntryFolders folders);

    void refresh();
    // The entry of the program file at `program` (a canonical path).
    std::optional<DesktopApplication> find(const QString& program) const;

private:
    struct Snapshot {
        QHash<QString, QDateTime> folderTimes; // every folder read, and when it last changed
        QHash<QString, DesktopApplication> byProgram;
        QSet<QString> plain; // programs named by an entry that runs them with no arguments
    };
    QHash<QString, QDateTime> currentTimes(const Snapshot& previous) const;
    std::shared_ptr<const Snapshot> read() const;

    const DesktopEntryFolders m_folders;
    mutable QMutex m_mutex;
    std::shared_ptr<const Snapshot> m_snapshot;
};

// The file whose entry names the process: the script an interpreter runs, else its program file.
// Empty when neither can be read.
QString programOfProcess(int pid);

} // namespace tovrin
