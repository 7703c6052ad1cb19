#pragma once

#include "system/FeedFetcher.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <optional>

namespace tovrin {

class Desktop;

// One release announced by an appcast feed.
struct AppcastItem {
    QString title;
    QString version;            // the build version (`sparkle:version`)
    QString shortVersionString; // the version users see (`sparkle:shortVersionString`)
    QUrl link;                  // the release page
    QUrl enclosureUrl;          // the download

    // What is compared with this program's version: the version users see when the feed gives
    // one, because the program's own version is of that kind; the build version otherwise.
    QString comparableVersion() const { return shortVersionString.isEmpty() ? version : shortVersionString; }
};

// What a check the user asked for found.
enum class UpdateCheckOutcome {
    noFeed,          // no feed address is set
    upToDate,        // the feed lists nothing newer
    updateAvailable, // `pendingUpdate` holds it
    failed,          // the feed could not be fetched or read
};

// Looks for a newer release in an appcast feed, asynchronously, when the user asks and gently on a
// schedule. A newer release only sets `hasUpdate` and is kept until the user attends to it; an
// unreachable, failing or malformed feed, and an empty feed address, are silent.
class UpdateService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasUpdate READ hasUpdate NOTIFY hasUpdateChanged)
public:
    static constexpr std::chrono::milliseconds defaultTransferTimeout{15000};
    // Larger answers are abandoned: an appcast is a few kilobytes.
    static constexpr qint64 maxFeedBytes = qint64{4} * 1024 * 1024;

    // `feedAddress`: the appcast, empty for none; `currentVersion`: this program's version;
    // `fetchers`: makes the fetcher when the first check runs.
    UpdateService(QUrl feedAddress, QString currentVersion, Desktop& desktop, FeedFetcherFactory fetchers,
                  QObject* parent = nullptr);
    ~UpdateService() override;

    bool hasUpdate() const { return m_hasUpdate; }
    const std::optional<AppcastItem>& pendingUpdate() const { return m_pendingUpdate; }
    // Where to send the user for the pending update: its release page, else its download.
    QUrl pendingUpdateLink() const;

    // The user asked: brings the application to the front, then checks. An update found earlier
    // and not yet attended to is still available when the feed has since become unreachable.
    QCoro::Task<UpdateCheckOutcome> checkForUpdates();
    // Checks every `interval`, without bringing anything to the front.
    void startScheduledChecks(std::chrono::milliseconds interval);
    void stopScheduledChecks();
    // The user has opened the pending update: no longer announced.
    void userAttendedToUpdate();

    void setTransferTimeout(std::chrono::milliseconds timeout) { m_transferTimeout = timeout; }
    QUrl feedAddress() const { return m_feedAddress; }

    // Negative, zero or positive as `a` is older than, the same as or newer than `b`; dotted
    // numeric components compared as numbers ("2.10" > "2.9"), missing ones count as zero.
    static int compareVersions(const QString& a, const QString& b);
    // The item with the highest version in an appcast, links resolved against `base` and kept only
    // when they are web addresses; nothing when the feed is malformed or lists no versioned item.
    static std::optional<AppcastItem> newestItem(const QByteArray& feed, const QUrl& base = {});

signals:
    void hasUpdateChanged(bool hasUpdate);

private:
    QCoro::Task<UpdateCheckOutcome> check();
    QCoro::Task<> scheduledCheck();
    void announce(AppcastItem item);

    QUrl m_feedAddress;
    QString m_currentVersion;
    Desktop& m_desktop;
    FeedFetcherFactory m_fetchers;
    std::unique_ptr<FeedFetcher> m_fetcher;
    QTimer m_scheduleTimer;
    std::chrono::milliseconds m_transferTimeout = defaultTransferTimeout;
    bool m_scheduledCheckRunning = false;
    bool m_hasUpdate = false;
    std::optional<AppcastItem> m_pendingUpdate;
};

} // namespace tovrin
