#include "system/network/NetworkFeedFetcher.h"

#include "support/Completion.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace tovrin {

NetworkFeedFetcher::NetworkFeedFetcher() : m_network(new QNetworkAccessManager(this)) {}

NetworkFeedFetcher::~NetworkFeedFetcher() {
    // A fetch in flight ends now (as failed) instead of waiting for a reply that goes with us.
    const auto replies = m_network->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies)
        reply->abort();
}

QCoro::Task<std::optional<QByteArray>>
NetworkFeedFetcher::fetch(QUrl address, std::chrono::milliseconds timeout, qint64 maxBytes) {
    QNetworkRequest request(address);
    request.setTransferTimeout(int(timeout.count()));
    const QPointer<QNetworkReply> reply = m_network->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64) {
        if (received > maxBytes)
            reply->abort();
    });
    // Resumed from the event loop whatever becomes of the reply; nothing of this object is
    // touched after it, as the fetcher may be gone by then.
    const Completion<bool> finished;
    connect(reply, &QNetworkReply::finished, reply, [finished] { finished.complete(true); });
    co_await finished;
    if (!reply)
        co_return std::nullopt;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        co_return std::nullopt;
    co_return reply->readAll();
}

} // namespace tovrin
