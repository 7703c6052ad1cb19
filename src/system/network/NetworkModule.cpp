// The network module's entry point, looked up by name when an update check first runs.
#include "system/network/NetworkFeedFetcher.h"

extern "C" Q_DECL_EXPORT tovrin::FeedFetcher* tovrin_make_feed_fetcher() {
    return new tovrin::NetworkFeedFetcher;
}
