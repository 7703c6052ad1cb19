#include "system/FeedFetcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>

namespace tovrin {

std::unique_ptr<FeedFetcher> loadFeedFetcher(const QStringList& directories) {
    QStringList problems;
    for (const QString& directory : directories) {
        const QString path = QDir(directory).filePath(QStringLiteral("tovrin-network.so"));
        if (!QFile::exists(path))
            continue;
        // Stays loaded: the fetcher's code lives there.
        QLibrary library(path);
        using Make = FeedFetcher* (*)();
        const auto make = reinterpret_cast<Make>(library.resolve(feedFetcherEntryPoint));
        if (make)
            return std::unique_ptr<FeedFetcher>(make());
        problems.append(library.errorString());
    }
    qWarning("tovrin: update checks cannot run: %s",
             problems.isEmpty() ? "the network module tovrin-network.so is not installed"
                                : qPrintable(problems.join(QStringLiteral("; "))));
    return nullptr;
}

QStringList feedFetcherDirectories() {
    const QString programs = QCoreApplication::applicationDirPath();
    return {programs, QDir(programs).filePath(QStringLiteral(TOVRIN_MODULE_DIR))};
}

} // namespace tovrin
