/*
 * Links program files to the names and icons of their desktop entries, and finds the file that
 * stands for a running process. refresh() compares the noted folder times with the present ones
 * and, when they differ, has read() walk the folders, parse the entries and resolve their commands
 * to absolute paths. The finished snapshot replaces the old one under a mutex, so find() answers
 * from one whole snapshot, and with nothing before the first refresh(). programOfProcess() gives
 * cleaned paths like the index's keys, and on both sides a script stands in for its interpreter.
 */
#include "platform/linux/proc/DesktopEntries.h"

#include "platform/linux/proc/ProcessFactsReader.h"
#include "support/PathCodec.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <climits>
#include <unistd.h>

namespace tovrin {

namespace {

// An unknown escape gives the character after the backslash, and a lone backslash at the end is
// kept. Exec values are unescaped here and once more inside quotes by execWords(): four
// backslashes in a quoted word become two here and one there.
QString unescapeValue(QStringView value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        switch (value[++i].unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        default:
            out += value[i];
        }
    }
    return out;
}

// "de_DE.UTF-8@euro": de_DE@euro, de_DE, de@euro, de.
QStringList localeKeys(const QString& locale) {
    QString rest = locale;
    QString modifier;
    // The modifier is cut off before the codeset, which it follows: truncating at the dot first
    // would lose it. "de_DE.UTF-8@euro" gives "@euro" and "de_DE.UTF-8", then "de_DE".
    if (const qsizetype at = rest.indexOf(QLatin1Char('@')); at >= 0) {
        modifier = rest.mid(at);
        rest.truncate(at);
    }
    if (const qsizetype dot = rest.indexOf(QLatin1Char('.')); dot >= 0)
        rest.truncate(dot);
    const QString language = rest.section(QLatin1Char('_'), 0, 0);
    const bool hasCountry = rest.contains(QLatin1Char('_'));
    QStringList keys;
    if (hasCountry && !modifier.isEmpty())
        keys << rest + modifier;
    if (hasCountry)
        keys << rest;
    if (!modifier.isEmpty())
        keys << language + modifier;
    // The bare language comes last, since callers take the first key that has a name. "sr@latin",
    // without a country, gives only sr@latin and sr.
    keys << language;
    return keys;
}

// Splits at spaces and tabs outside double quotes. A backslash escapes only inside quotes, and a
// single quote is an ordinary character. `sh -c "a \"b\" c"` gives three words, the last being `a
// "b" c`; a quote left open runs to the end of the text.
QStringList execWords(const QString& exec) {
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size())
                word += exec[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                word += c;
        } else if (c == QLatin1Char('"')) {
            // A quote begins a word even when nothing is in it, so `""` yields an empty word
            // instead of vanishing. In the middle of a word it goes on with that word: `a"b c"d`
            // is `ab cd`.
            quoted = inWord = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

// Only a whole word counts, such as %U. In `--file=%f` the code is part of a longer word, which
// stays and counts as an argument.
bool isFieldCode(const QString& word) {
    return word.size() == 2 && word[0] == QLatin1Char('%');
}

QString baseName(const QString& path) {
    return path.section(QLatin1Char('/'), -1);
}

} // namespace

namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass as
// smaller than 0x80.
bool isAscii(QByteArrayView bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

// Whether a line is one whose key is plain ASCII and none of `read`: nothing the entry takes. A
// file holds mostly such lines (comments, keywords and names in every language), not worth
// decoding.
bool isUnread(QByteArrayView line, const QSet<QByteArray>& read) {
    const qsizetype equals = line.indexOf('=');
    // A group header normally has no '=' and so goes on to the full parse, which needs it to know
    // where groups start and end.
    if (equals <= 0 || !isAscii(line.first(equals)))
        return false;
    // The parser trims keys too, so "Name =x" has to be recognised here as well. A first '[' is
    // let through because a header may itself contain '='.
    const QByteArrayView key = line.first(equals).trimmed();
    return !key.isEmpty() && key.front() != '[' && key.front() != '#' && !read.contains(key.toByteArray());
}

} // namespace

// The file's order of translations is not the user's order of preference, so the names are
// gathered first and chosen after the loop. A key given twice keeps its last value.
std::optional<DesktopEntry> parseDesktopEntry(const QByteArray& text, const QStringList& locales) {
    DesktopEntry entry;
    QHash<QString, QString> localized;
    QString exec;
    bool inEntry = false;
    bool seenEntry = false;
    // These are the keys the chain of comparisons below handles. A key added there must be added
    // here too, or isUnread() drops its lines before they get that far. Of the translated names
    // only those for the given locales are let in.
    QSet<QByteArray> read{"Name", "Icon", "TryExec", "Exec", "Type"};
    for (const QString& locale : locales) {
        for (const QString& key : localeKeys(locale))
            read.insert("Name[" + key.toUtf8() + ']');
    }
    // Walks the lines without copying them. A last line without a newline ends at the text's size,
    // and start then moves past it: "a\nb" gives the ranges 0-1 and 2-3, then start is 4 and the
    // loop ends.
    for (qsizetype start = 0, end = 0; start < text.size(); start = end + 1) {
        end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        const QByteArrayView raw(text.constData() + start, end - start);
        if (isUnread(raw, read))
            continue;
        // Trimming also takes the '\r' off lines that end in CR LF, which would otherwise spoil
        // the comparison with the group header.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (inEntry)
                break; // its group ends here; actions and others name no program
            inEntry = line == QLatin1String("[Desktop Entry]");
            seenEntry = seenEntry || inEntry;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inEntry || equals <= 0)
            continue;
        // For a translated name the locale is cut from between the brackets: "Name[de]" has 8
        // characters, so mid(5, 2) gives "de".
        const QString key = line.left(equals).trimmed();
        const QString value = unescapeValue(QStringView(line).mid(equals + 1).trimmed());
        if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key.startsWith(QLatin1String("Name[")) && key.endsWith(QLatin1Char(']')))
            localized.insert(key.mid(5, key.size() - 6), value);
        else if (key == QLatin1String("Icon"))
            entry.icon = value;
        else if (key == QLatin1String("TryExec"))
            entry.tryExec = value;
        else if (key == QLatin1String("Exec"))
            exec = value;
        else if (key == QLatin1String("Type"))
            entry.application = value == QLatin1String("Application");
    }
    // The untranslated Name is required, even when a fitting translation was found.
    if (!seenEntry || entry.name.isEmpty())
        return std::nullopt;
    entry.program = execProgram(exec, &entry.plain);
    // The user's order decides, and within one locale the more specific key: with de_AT and fr,
    // the keys are tried as de_AT, de, fr. An empty translation is passed over, and with no match
    // the untranslated name stays.
    for (const QString& locale : locales) {
        for (const QString& key : localeKeys(locale)) {
            if (const QString name = localized.value(key); !name.isEmpty()) {
                entry.name = name;
                return entry;
            }
        }
    }
    return entry;
}

// `env A=1 foo %U` gives foo with `plain` true. An interpreter followed by `-u /opt/x.py --fast`
// gives /opt/x.py with `plain` false, because a word follows the script.
QString execProgram(const QString& exec, bool* plain) {
    QStringList words = execWords(exec);
    bool ignored = false;
    // Pointing at a local when the caller passed null spares a check at each write below. False is
    // set first, so it holds for the returns that find no program.
    plain = plain ? plain : &ignored;
    *plain = false;
    // Field codes must go before the last-word tests below, or `foot %U` would count as having an
    // argument.
    words.removeIf(isFieldCode);
    qsizetype i = 0;
    if (i < words.size() && baseName(words[i]) == QLatin1String("env")) {
        // Stops at the first word that is neither an assignment nor an option. A bare `env` runs i
        // to the end, and the result is empty.
        for (++i; i < words.size(); ++i) {
            if (!words[i].contains(QLatin1Char('=')) && !words[i].startsWith(QLatin1Char('-')))
                break;
        }
    }
    if (i >= words.size())
        return {};
    // Every script of that interpreter would answer to the interpreter's name: the script names it.
    if (!isScriptInterpreter(baseName(words[i]))) {
        *plain = i + 1 == words.size();
        return words[i];
    }
    // Options before the script are skipped. After -c, -m or -e comes code or a module name and no
    // script path, so there is no file to index; programOfProcess() gives up on the same three.
    for (++i; i < words.size(); ++i) {
        const QString& word = words[i];
        if (word == QLatin1String("-c") || word == QLatin1String("-m") || word == QLatin1String("-e"))
            return {};
        if (!word.startsWith(QLatin1Char('-'))) {
            *plain = i + 1 == words.size();
            return word;
        }
    }
    return {};
}

// LANGUAGE=de:fr with LANG=en_US.UTF-8 gives de, fr, en_US.UTF-8. An empty list leaves the entries
// with their untranslated names.
QStringList messageLocales() {
    QStringList locales;
    QString chosen;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        chosen = qEnvironmentVariable(name);
        if (!chosen.isEmpty())
            break;
    }
    // GNU gettext ignores LANGUAGE in the C locale; so do the names.
    if (chosen == QLatin1String("C") || chosen == QLatin1String("POSIX"))
        return {};
    for (const QString& language :
         qEnvironmentVariable("LANGUAGE").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        locales << language;
    if (!chosen.isEmpty())
        locales << chosen;
    return locales;
}

DesktopEntryFolders DesktopEntryFolders::fromEnvironment() {
    DesktopEntryFolders folders;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset variable reads as empty, which is not absolute either, so this one test covers both
    // it and a relative path, which would depend on the working directory.
    if (!QDir::isAbsolutePath(home))
        home = QDir::homePath() + QStringLiteral("/.local/share");
    // The user's own folder goes first because read() lets the first file of an id win.
    QStringList data{home};
    QStringList dirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (dirs.isEmpty())
        dirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    for (const QString& dir : std::as_const(dirs)) {
        if (QDir::isAbsolutePath(dir))
            data << dir;
    }
    // The cleaned path has no trailing slash; read() relies on that when it cuts the folder off a
    // file's path.
    for (const QString& dir : std::as_const(data))
        folders.applications << QDir::cleanPath(dir + QStringLiteral("/applications"));
    // An empty part of PATH is dropped: joined with a word in read(), it would point into the root
    // folder.
    folders.path = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    folders.locales = messageLocales();
    return folders;
}

DesktopEntryIndex::DesktopEntryIndex(DesktopEntryFolders folders) : m_folders(std::move(folders)) {}

// Looks again at the very folders the snapshot noted, subfolders included. A new subfolder shows
// in its parent's time. A missing folder has an invalid time, so it compares equal until it is
// created.
QHash<QString, QDateTime> DesktopEntryIndex::currentTimes(const Snapshot& previous) const {
    QHash<QString, QDateTime> times;
    for (auto it = previous.folderTimes.begin(); it != previous.folderTimes.end(); ++it)
        times.insert(it.key(), QFileInfo(it.key()).lastModified());
    return times;
}

void DesktopEntryIndex::refresh() {
    std::shared_ptr<const Snapshot> current;
    {
        // The lock covers just the copying of the pointer. The copy keeps the snapshot alive while
        // its times are compared with the disk.
        QMutexLocker lock(&m_mutex);
        current = m_snapshot;
    }
    // A file added, removed or renamed changes its folder's time; one edited in place does not,
    // which packages and editors do not do.
    if (current && currentTimes(*current) == current->folderTimes)
        return;
    // Reading happens without the lock, so find() need not wait for the disk and answers from the
    // old snapshot meanwhile.
    std::shared_ptr<const Snapshot> fresh = read();
    QMutexLocker lock(&m_mutex);
    m_snapshot = std::move(fresh);
}

// The match is by exact path. The result is copied while the lock is held, because the iterator
// points into a snapshot that refresh() may replace.
std::optional<DesktopApplication> DesktopEntryIndex::find(const QString& program) const {
    QMutexLocker lock(&m_mutex);
    if (!m_snapshot || program.isEmpty())
        return std::nullopt;
    const auto it = m_snapshot->byProgram.constFind(program);
    if (it == m_snapshot->byProgram.constEnd())
        return std::nullopt;
    return *it;
}

auto DesktopEntryIndex::read() const -> std::shared_ptr<const Snapshot> {
    auto snapshot = std::make_shared<Snapshot>();
    // A program as the process shows it: the path it was started by, or where that leads.
    const auto paths = [this](const QString& word) {
        // With PATH /usr/local/bin:/usr/bin and foot only in the second, this gives /usr/bin/foot
        // and, if that is a link, its target too. A relative path containing a slash gives
        // nothing, as there is no folder to resolve it against.
        QStringList found;
        if (word.isEmpty())
            return found;
        QStringList candidates;
        if (word.contains(QLatin1Char('/'))) {
            if (QDir::isAbsolutePath(word))
                candidates << word;
        } else {
            for (const QString& dir : m_folders.path)
                candidates << dir + QLatin1Char('/') + word;
        }
        // A script named by its path need only be readable: an interpreter runs it.
        const bool byPath = word.contains(QLatin1Char('/'));
        // The first usable candidate ends the search, so the order of PATH decides as it does in a
        // shell.
        for (const QString& candidate : std::as_const(candidates)) {
            const QFileInfo file(candidate);
            if (!file.isFile() || !(byPath ? file.isReadable() : file.isExecutable()))
                continue;
            found << QDir::cleanPath(candidate);
            if (const QString real = file.canonicalFilePath(); !real.isEmpty() && real != found.last())
                found << real;
            break;
        }
        // TryExec may name an interpreter, or a link may lead to one. As a key it would give this
        // entry's name to whatever that interpreter runs.
        found.removeIf([](const QString& path) { return isScriptInterpreter(baseName(path)); });
        return found;
    };
    QSet<QString> ids;
    // Counts ids over all folders, including files that later prove unusable. At the limit, what
    // has been indexed so far is returned.
    int entries = 0;
    for (const QString& folder : m_folders.applications) {
        // The time is taken before the walk, so a change made during it leaves an older time here
        // and the next refresh() reads again.
        snapshot->folderTimes.insert(folder, QFileInfo(folder).lastModified());
        QStringList files;
        QDirIterator walk(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
        while (walk.hasNext() && files.size() < maxEntries) {
            const QFileInfo item(walk.next());
            if (item.isDir())
                snapshot->folderTimes.insert(item.filePath(), item.lastModified());
            else if (item.fileName().endsWith(QLatin1String(".desktop")))
                files << item.filePath();
        }
        // Sorting makes the choice between entries of one program independent of the directory's
        // order. foot-server.desktop comes before foot.desktop, as '-' is 0x2D and '.' is 0x2E.
        std::sort(files.begin(), files.end());
        for (const QString& file : std::as_const(files)) {
            if (entries >= maxEntries)
                return snapshot;
            // The id: its path under the folder, '/' as '-'; the first folder's file of an id wins.
            QString id = file.mid(folder.size() + 1);
            // Under /usr/share/applications, kde/foo.desktop has the id kde-foo.desktop.
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (ids.contains(id))
                continue;
            // The id is taken before the file is opened, so a user's file hides the system's one
            // of the same id even if it cannot be read or is no application.
            ids.insert(id);
            ++entries;
            QFile input(file);
            if (input.size() > maxFileSize || !input.open(QIODevice::ReadOnly))
                continue;
            const std::optional<DesktopEntry> entry =
                parseDesktopEntry(input.read(maxFileSize), m_folders.locales);
            if (!entry || !entry->application)
                continue;
            // TryExec and Exec may name different files, and either may be what the process shows,
            // so both lead to the entry.
            const QStringList keys = paths(entry->tryExec) + paths(entry->program);
            // The first entry of a program names it, unless a later one runs it as it is ("Foot"
            // over "Foot Server", which runs foot --server).
            for (const QString& key : keys) {
                // If "Foot Server" comes first it takes the key; "Foot" is plain and replaces it,
                // and from then on the key is in `plain` and stays as it is.
                if (snapshot->byProgram.contains(key) && (snapshot->plain.contains(key) || !entry->plain))
                    continue;
                snapshot->byProgram.insert(key, DesktopApplication{entry->name, entry->icon});
                if (entry->plain)
                    snapshot->plain.insert(key);
            }
        }
    }
    return snapshot;
}

QString programOfProcess(int pid) {
    QByteArray comm = readProcFile(pid, "comm", 64);
    if (comm.endsWith('\n'))
        comm.chop(1);
    const QByteArray base = "/proc/" + QByteArray::number(pid);
    char target[PATH_MAX];
    // Paths as the kernel keeps them: nothing here touches the file system they are on, which may
    // be a drive that no longer answers.
    const auto link = [&](const char* name) {
        const QByteArray path = base + '/' + name;
        const ssize_t length = ::readlink(path.constData(), target, sizeof target);
        return length > 0 ? QByteArray(target, length) : QByteArray();
    };
    // The kernel ends each argument with a NUL, so the split leaves an empty last element. An
    // interpreter started without a script therefore meets an empty argument below and yields
    // nothing.
    const QList<QByteArray> arguments = readProcFile(pid, "cmdline", 4096).split('\0');
    if (isScriptInterpreter(decodePath(comm))) {
        for (qsizetype i = 1; i < arguments.size(); ++i) {
            const QByteArray& argument = arguments[i];
            if (argument == "-c" || argument == "-m" || argument == "-e" || argument.isEmpty())
                return {};
            if (argument.startsWith('-'))
                continue;
            // A relative script is joined to the process's working directory, not this program's:
            // tool.py in /home/a becomes /home/a/tool.py.
            const QByteArray script = argument.startsWith('/') ? argument : link("cwd") + '/' + argument;
            return QDir::cleanPath(decodePath(script));
        }
        return {};
    }
    // Empty when the link may not be read, and for kernel threads, which have no program file.
    // Their command line is empty too, so they end with an empty result.
    QByteArray program = link("exe");
    // A program file replaced since it started (an upgrade).
    if (program.endsWith(" (deleted)"))
        program.chop(10);
    // Another user's: its command line is still readable.
    if (program.isEmpty() && arguments.value(0).startsWith('/'))
        program = arguments.value(0);
    return program.isEmpty() ? QString() : QDir::cleanPath(decodePath(program));
}

} // namespace tovrin
