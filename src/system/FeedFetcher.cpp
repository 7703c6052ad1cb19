/*
 * Looks up the module's factory by name and wraps what it makes in a unique_ptr, so the caller
 * owns it; a failed lookup warns and gives null.
 */
#include "system/FeedFetcher.h"

#include "support/Modules.h"

namespace tovrin {

std::unique_ptr<FeedFetcher> loadFeedFetcher(const QStringList& directories) {
    QString problem;
    using Make = FeedFetcher* (*)();
    // The cast is unchecked: this signature must match the module's entry point.
    const auto make = reinterpret_cast<Make>(
        loadModuleEntry(QStringLiteral("tovrin-network.so"), feedFetcherEntryPoint, directories, problem));
    if (make)
        return std::unique_ptr<FeedFetcher>(make());
    qWarning("tovrin: update checks cannot run: %s", qPrintable(problem));
    return nullptr;
}

} // namespace tovrin
