#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tovrin {

// Fetches an update feed over the network. The network library comes with the module that makes
// one, loaded only when a check runs: a tray that never checks never loads it.
class FeedFetcher {
public:
    virtual ~FeedFetcher() = default;
    // The body, or nothing on any failure (refused, timed out, an HTTP error, larger than
    // `maxBytes`). A fetcher destroyed meanwhile ends its fetches as failed.
    virtual QCoro::Task<std::optional<QByteArray>> fetch(QUrl address, std::chrono::milliseconds timeout,
                                                         qint64 maxBytes) = 0;
};

using FeedFetcherFactory = std::function<std::unique_ptr<FeedFetcher>()>;

// The module's fetcher, from the first of `directories` that holds the module; nothing (with a
// warning) when none does.
std::unique_ptr<FeedFetcher> loadFeedFetcher(const QStringList& directories);

// The name of the module's one entry point: `FeedFetcher* tovrin_make_feed_fetcher()`.
inline constexpr const char* feedFetcherEntryPoint = "tovrin_make_feed_fetcher";

} // namespace tovrin
