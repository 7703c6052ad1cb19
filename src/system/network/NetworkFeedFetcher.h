#pragma once

#include "system/FeedFetcher.h"

#include <QObject>

class QNetworkAccessManager;

namespace tovrin {

// Fetches feeds with Qt Network; lives in the network module.
class NetworkFeedFetcher : public QObject, public FeedFetcher {
    Q_OBJECT
public:
    NetworkFeedFetcher();
    ~NetworkFeedFetcher() override;

    QCoro::Task<std::optional<QByteArray>> fetch(QUrl address, std::chrono::milliseconds timeout,
                                                 qint64 maxBytes) override;

private:
    QNetworkAccessManager* m_network;
};

} // namespace tovrin
