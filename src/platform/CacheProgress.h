#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <optional>

namespace tovrin {

// How far the writing out of a volume's cached data has got, as the disk tool measures it.
struct CacheProgress {
    quint64 left = 0;            // bytes still to reach the drive
    bool exact = false;          // the device's own count; otherwise the whole system's, an upper bound
    std::optional<quint64> rate; // bytes per second the drive took lately

    // The disk tool's line of JSON, {"writing":{"left":N,"exact":B,"rate":N}}, and back. Reading
    // gives nothing for a line that is not one.
    QByteArray toJsonLine() const;
    static std::optional<CacheProgress> fromJsonLine(const QByteArray& line);

    // "Writing cached data… 120 MB left at 8 MB/s", "about" when not exact.
    QString text(const QLocale& locale = QLocale()) const;

    friend bool operator==(const CacheProgress& a, const CacheProgress& b) {
        return a.left == b.left && a.exact == b.exact && a.rate == b.rate;
    }
};

// The tool's output as it comes, in pieces that need not end at a line's end: the last progress
// each piece completes.
class CacheProgressLines {
public:
    std::optional<CacheProgress> feed(const QByteArray& chunk);

private:
    QByteArray m_partial;
};

// Bytes as a user reads them: "512 kB", "1.5 MB", "120 MB", "3.2 GB" (decimal units, as drives are
// sold), with the locale's decimal separator.
QString dataSizeText(quint64 bytes, const QLocale& locale = QLocale());

} // namespace tovrin
