/*
 * Carries the progress of a cache flush between processes as one line of JSON and words it for the
 * user. feed() gathers output that arrives in arbitrary pieces, cuts it at newlines and hands each
 * whole line to fromJsonLine(), where a line that fails a check gives nothing. text() then builds
 * the sentence, with dataSizeText() for the amount left and the speed.
 */
#include "platform/CacheProgress.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cmath>

namespace tovrin {

namespace {

// A line that never ends is not progress: it is not kept for ever.
constexpr qsizetype kLongestLine = 4096;
// A JSON number holds integers exactly up to here.
constexpr double kLargestExact = 9007199254740992.0;

std::optional<quint64> byteCount(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Written as a negation so that NaN, which fails both comparisons, is turned away too. 1.5
    // differs from its floor of 1 and is refused; what passes converts to quint64 without loss.
    if (!(number >= 0 && number <= kLargestExact) || number != std::floor(number))
        return std::nullopt;
    return quint64(number);
}

} // namespace

QByteArray CacheProgress::toJsonLine() const {
    QJsonObject writing{{QStringLiteral("left"), double(left)}, {QStringLiteral("exact"), exact}};
    if (rate)
        writing.insert(QStringLiteral("rate"), double(*rate));
    // Compact form has no line breaks and none is added here: the newline feed() waits for must
    // come from whoever prints the line.
    return QJsonDocument(QJsonObject{{QStringLiteral("writing"), writing}}).toJson(QJsonDocument::Compact);
}

std::optional<CacheProgress> CacheProgress::fromJsonLine(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue writing = document.object().value(QStringLiteral("writing"));
    if (!writing.isObject())
        return std::nullopt;
    const QJsonObject object = writing.toObject();
    const std::optional<quint64> left = byteCount(object.value(QStringLiteral("left")));
    const QJsonValue exact = object.value(QStringLiteral("exact"));
    if (!left || !exact.isBool())
        return std::nullopt;
    CacheProgress progress{*left, exact.toBool(), std::nullopt};
    // A missing rate is allowed and stays unset, but one that is present and malformed, such as
    // null or "8", rejects the whole line.
    if (const QJsonValue rate = object.value(QStringLiteral("rate")); !rate.isUndefined()) {
        progress.rate = byteCount(rate);
        if (!progress.rate)
            return std::nullopt;
    }
    return progress;
}

QString CacheProgress::text(const QLocale& locale) const {
    const QString amount = dataSizeText(left, locale);
    // A drive that took nothing lately has no speed worth naming.
    if (rate && *rate > 0) {
        const QString speed = dataSizeText(*rate, locale);
        return exact ? QCoreApplication::translate("CacheProgress", "Writing cached data… %1 left at %2/s")
                           .arg(amount, speed)
                     : QCoreApplication::translate("CacheProgress",
                                                   "Writing cached data… about %1 left at %2/s")
                           .arg(amount, speed);
    }
    return exact ? QCoreApplication::translate("CacheProgress", "Writing cached data… %1 left").arg(amount)
                 : QCoreApplication::translate("CacheProgress", "Writing cached data… about %1 left")
                       .arg(amount);
}

std::optional<CacheProgress> CacheProgressLines::feed(const QByteArray& chunk) {
    m_partial += chunk;
    std::optional<CacheProgress> latest;
    qsizetype start = 0;
    // For "a\nb\nc" start moves from 0 to 2 to 4: two lines are tried and "c" waits for the next
    // chunk.
    for (qsizetype end = m_partial.indexOf('\n'); end >= 0; end = m_partial.indexOf('\n', start)) {
        if (auto progress = CacheProgress::fromJsonLine(m_partial.mid(start, end - start)))
            latest = progress;
        start = end + 1;
    }
    m_partial.remove(0, start);
    // Measured after the whole lines are gone, so a big chunk of short lines loses nothing.
    if (m_partial.size() > kLongestLine)
        m_partial.clear();
    return latest;
}

QString dataSizeText(quint64 bytes, const QLocale& locale) {
    static constexpr std::array<const char*, 5> kUnits{"kB", "MB", "GB", "TB", "PB"};
    double value = double(bytes) / 1000.0;
    size_t unit = 0;
    // Rounded first, so that 999.7 kB reads "1.0 MB", not "1000 kB".
    while (unit + 1 < kUnits.size() && std::round(value * 10) / 10 >= 1000.0) {
        value /= 1000.0;
        ++unit;
    }
    // One decimal where it tells something, none where it is noise.
    const int decimals = value < 10 && qint64(std::round(value * 10)) % 10 != 0 ? 1 : 0;
    return QStringLiteral("%1 %2").arg(locale.toString(value, 'f', decimals), QLatin1String(kUnits[unit]));
}

} // namespace tovrin
