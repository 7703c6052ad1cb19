/*
 * Fetches an appcast, picks its highest version and compares that with the running program's. User
 * requests and the timer both go through check(), which parses with newestItem() and hands a newer
 * release to announce(). The found release and the m_hasUpdate flag outlive the check and stay
 * until userAttendedToUpdate() clears both, so later failures do not withdraw it. Each coroutine
 * tests a QPointer after waiting, as the service may be gone by then.
 */
#include "system/UpdateService.h"

#include "platform/Desktop.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QPointer>
#include <QSettings>
#include <QStringView>
#include <QXmlStreamReader>

namespace tovrin {

namespace {

const QString sparkleNamespace = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

// The leading digits of one version component without leading zeros, so that numbers of any
// length compare by length first and then digit by digit, never overflowing.
QStringView numericPart(QStringView component) {
    // "007rc1" gives "7", while "0" and "beta" both give an empty view, which stands for zero.
    // isDigit() also accepts digits of other scripts, hence the limit to ASCII.
    qsizetype end = 0;
    while (end < component.size() && component[end].isDigit() && component[end].unicode() < 128)
        ++end;
    QStringView digits = component.first(end);
    while (!digits.isEmpty() && digits.front() == QLatin1Char('0'))
        digits = digits.sliced(1);
    return digits;
}

// The result is a view into the caller's text, which must outlive it.
QStringView withoutPrefix(QStringView version) {
    version = version.trimmed();
    if (version.startsWith(QLatin1Char('v'), Qt::CaseInsensitive))
        version = version.sliced(1);
    return version;
}

// Only web addresses are offered to the user: a feed must not make the menu open local files.
QUrl webAddress(const QString& text, const QUrl& base) {
    const QString trimmed = text.trimmed();
    // Resolving an empty address would give the base itself, and the feed would pass for a release
    // page.
    if (trimmed.isEmpty())
        return {};
    // A relative address such as "notes.html" takes its scheme and host from the feed, so the
    // scheme is checked only after resolving.
    const QUrl url = base.resolved(QUrl(trimmed));
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) ? url
                                                                                                  : QUrl();
}

// Reads one <item> up to its end tag.
AppcastItem readItem(QXmlStreamReader& xml, const QUrl& base) {
    AppcastItem item;
    QString enclosureVersion;
    QString enclosureShortVersion;
    // Ends at the item's own end tag. Each branch must consume its child element whole, or the
    // loop would take nested elements for the item's own.
    while (xml.readNextStartElement()) {
        const QStringView ns = xml.namespaceUri();
        const QStringView name = xml.name();
        const bool plain = ns.isEmpty();
        const bool sparkle = ns == sparkleNamespace;
        // Elements are matched by namespace as well as name, so a title from some other extension
        // does not overwrite the item's.
        if (plain && name == u"title") {
            item.title = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (plain && name == u"link") {
            item.link = webAddress(xml.readElementText(QXmlStreamReader::SkipChildElements), base);
        } else if (sparkle && name == u"version") {
            item.version = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (sparkle && name == u"shortVersionString") {
            item.shortVersionString = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (plain && name == u"enclosure") {
            const QXmlStreamAttributes attributes = xml.attributes();
            item.enclosureUrl = webAddress(attributes.value(QLatin1String("url")).toString(), base);
            enclosureVersion =
                attributes.value(sparkleNamespace, QLatin1String("version")).trimmed().toString();
            enclosureShortVersion =
                attributes.value(sparkleNamespace, QLatin1String("shortVersionString")).trimmed().toString();
            xml.skipCurrentElement();
        } else {
            xml.skipCurrentElement();
        }
    }
    // The item's own elements win over the older enclosure attributes.
    if (item.version.isEmpty())
        item.version = enclosureVersion;
    if (item.shortVersionString.isEmpty())
        item.shortVersionString = enclosureShortVersion;
    return item;
}

} // namespace

UpdateService::UpdateService(QUrl feedAddress, QString currentVersion, Desktop& desktop,
                             FeedFetcherFactory fetchers, QObject* parent)
    : QObject(parent), m_feedAddress(std::move(feedAddress)), m_currentVersion(std::move(currentVersion)),
      m_desktop(desktop), m_fetchers(std::move(fetchers)) {
    connect(&m_scheduleTimer, &QTimer::timeout, this, [this] { scheduledCheck(); });
}

// Any suffix after a component's digits is ignored: "v1.2-beta" and "1.2.0" compare as equal,
// since "2-beta" counts as 2 and the missing third part as zero.
int UpdateService::compareVersions(const QString& a, const QString& b) {
    const QList<QStringView> left = withoutPrefix(a).split(QLatin1Char('.'));
    const QList<QStringView> right = withoutPrefix(b).split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const QStringView x = i < left.size() ? numericPart(left[i]) : QStringView();
        const QStringView y = i < right.size() ? numericPart(right[i]) : QStringView();
        // With leading zeros gone, more digits mean a larger number: for 1.12 against 1.9, "12" is
        // longer than "9". Only equal lengths need comparing digit by digit.
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        if (const int order = x.compare(y); order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

std::optional<AppcastItem> UpdateService::newestItem(const QByteArray& feed, const QUrl& base) {
    QXmlStreamReader xml(feed);
    std::optional<AppcastItem> newest;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || !xml.namespaceUri().isEmpty() || xml.name() != u"item")
            continue;
        AppcastItem item = readItem(xml, base);
        if (item.comparableVersion().isEmpty())
            continue;
        // Strictly greater, so the first of several items with the same version is kept.
        if (!newest || compareVersions(item.comparableVersion(), newest->comparableVersion()) > 0)
            newest = std::move(item);
    }
    // A feed cut short or broken anywhere is not trusted at all.
    if (xml.hasError())
        return std::nullopt;
    return newest;
}

QUrl UpdateService::pendingUpdateLink() const {
    if (!m_pendingUpdate)
        return {};
    return m_pendingUpdate->link.isEmpty() ? m_pendingUpdate->enclosureUrl : m_pendingUpdate->link;
}

QCoro::Task<UpdateCheckOutcome> UpdateService::checkForUpdates() {
    m_desktop.activateApplication();
    QPointer<UpdateService> self(this);
    const UpdateCheckOutcome outcome = co_await check();
    // Read after the wait, so an update attended to meanwhile no longer counts. A pending one
    // overrides whatever this check found, "up to date" included.
    if (self && m_hasUpdate)
        co_return UpdateCheckOutcome::updateAvailable;
    co_return outcome;
}

// A check in flight ends with the fetcher (as failed).
UpdateService::~UpdateService() = default;

void UpdateService::startScheduledChecks(std::chrono::milliseconds interval) {
    // The first check comes after one full interval, not at once; calling again restarts the timer
    // with the new interval.
    m_scheduleTimer.start(interval);
}

void UpdateService::stopScheduledChecks() {
    // A check already running is not stopped and may still announce an update.
    m_scheduleTimer.stop();
}

QCoro::Task<> UpdateService::scheduledCheck() {
    // A slow feed must not pile up checks.
    if (m_scheduledCheckRunning)
        co_return;
    QPointer<UpdateService> self(this);
    // Guards scheduled checks only: one the user asks for may run beside them.
    m_scheduledCheckRunning = true;
    co_await check();
    if (self)
        m_scheduledCheckRunning = false;
}

QCoro::Task<UpdateCheckOutcome> UpdateService::check() {
    if (m_feedAddress.isEmpty())
        co_return UpdateCheckOutcome::noFeed;
    // Made once and kept for later checks; if the factory gives none, the next check asks it
    // again.
    if (!m_fetcher && m_fetchers)
        m_fetcher = m_fetchers();
    if (!m_fetcher)
        co_return UpdateCheckOutcome::failed;
    QPointer<UpdateService> self(this);
    const QUrl base = m_feedAddress;
    // Failures of any kind (refused, timed out, HTTP errors, aborted) mean: nothing to announce.
    const std::optional<QByteArray> feed =
        co_await m_fetcher->fetch(m_feedAddress, m_transferTimeout, maxFeedBytes);
    if (!self || !feed)
        co_return UpdateCheckOutcome::failed;
    const std::optional<AppcastItem> newest = newestItem(*feed, base);
    // A readable feed without any versioned item also ends here, as failed and not as up to date.
    if (!newest)
        co_return UpdateCheckOutcome::failed;
    if (compareVersions(newest->comparableVersion(), m_currentVersion) <= 0)
        co_return UpdateCheckOutcome::upToDate;
    announce(*newest);
    co_return UpdateCheckOutcome::updateAvailable;
}

void UpdateService::announce(AppcastItem item) {
    // Stored before the signal, so listeners can read the release at once. While an update is
    // already announced, a newer find replaces it without a second signal.
    m_pendingUpdate = std::move(item);
    if (m_hasUpdate)
        return;
    m_hasUpdate = true;
    emit hasUpdateChanged(true);
}

void UpdateService::userAttendedToUpdate() {
    // Cleared before the signal for the same reason. The version is not remembered: a later check
    // that still finds it newer announces it again.
    m_pendingUpdate.reset();
    if (!m_hasUpdate)
        return;
    m_hasUpdate = false;
    emit hasUpdateChanged(false);
}

} // namespace tovrin
