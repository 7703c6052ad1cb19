#include "support/Modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

namespace tovrin {

QStringList moduleDirectories() {
    // Without an application object (a worker's first use before one exists) the program's own file.
    const QString programs = QCoreApplication::instance()
                                 ? QCoreApplication::applicationDirPath()
                                 : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    return {programs, QDir(programs).filePath(QStringLiteral(TOVRIN_MODULE_DIR))};
}

QFunctionPointer loadModuleEntry(const QString& fileName, const char* entry, const QStringList& directories,
                                 QString& problem) {
    QStringList problems;
    for (const QString& directory : directories) {
        const QString path = QDir(directory).filePath(fileName);
        if (!QFile::exists(path))
            continue;
        // Stays loaded: what the entry makes has its code there.
        QLibrary library(path);
        if (const QFunctionPointer found = library.resolve(entry))
            return found;
        problems.append(library.errorString());
    }
    problem = problems.isEmpty() ? QStringLiteral("the module %1 is not installed").arg(fileName)
                                 : problems.join(QStringLiteral("; "));
    return nullptr;
}

} // namespace tovrin
