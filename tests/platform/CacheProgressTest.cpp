/*
 * Feeds canned text to three pieces of code and compares what comes out: CacheProgressLines, which
 * gathers the tool's JSON lines from chunks of any size, CacheProgress::text, which words the
 * figures, and WritebackCounters, which adds up the kernel's counters. Each test runs once for
 * each row of its _data function. Input that can't be read in full must give no figure, as opposed
 * to a zero or a part of one.
 */
#include "platform/CacheProgress.h"
#include "platform/linux/mounts/WritebackCounters.h"

#include <QTest>

using namespace tovrin;

// QTest carries row values through Qt's meta-type system, so the types used as columns are
// declared to it.
Q_DECLARE_METATYPE(CacheProgress)
Q_DECLARE_METATYPE(std::optional<quint64>)

namespace {

// Flattens a result into one string, so that a row can list plain text: 1 byte left, not exact and
// without a rate becomes "1 about -".
QString shown(const std::optional<CacheProgress>& progress) {
    if (!progress)
        return QStringLiteral("-");
    // The rate is tested for being there, not for its value: a rate of 0 shows as "0", a missing
    // one as "-".
    return QStringLiteral("%1 %2 %3")
        .arg(progress->left)
        .arg(progress->exact ? "exact" : "about")
        .arg(progress->rate ? QString::number(*progress->rate) : QStringLiteral("-"));
}

} // namespace

// The disk tool's progress line, as Tovrin reads it from a pipe, and its words for people.
class CacheProgressTest : public QObject {
    Q_OBJECT
private slots:
    void theToolsLinesAreRead_data() {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QStringList>("after"); // what each chunk completes
        // Made by the product's own writer, so that writer and reader are held to the same format.
        // The newline is added here because toJsonLine leaves it out.
        const QByteArray written = CacheProgress{120000000, true, 8000000}.toJsonLine() + '\n';
        QTest::newRow("whole, as the tool writes it")
            << QByteArrayList{written} << QStringList{"120000000 exact 8000000"};
        // Cut after 17 and after 26 bytes. The reader has to keep the unfinished part between
        // calls, and answers only once the newline has come.
        QTest::newRow("split across reads")
            << QByteArrayList{written.left(17), written.mid(17, 9), written.mid(26)}
            << QStringList{"-", "-", "120000000 exact 8000000"};
        QTest::newRow("two in one read: the later")
            << QByteArrayList{"{\"writing\":{\"left\":2,\"exact\":false}}\n"
                              "{\"writing\":{\"left\":1,\"exact\":false}}\n"}
            << QStringList{"1 about -"};
        // Only the newline is missing: even a complete JSON object doesn't count until its line
        // has ended.
        QTest::newRow("not ended yet") << QByteArrayList{written.chopped(1)} << QStringList{"-"};
        QTest::newRow("the words and a refusal are not figures")
            << QByteArrayList{"Writing cached data...\n{\"refusal\":\"busy\"}\n"} << QStringList{"-"};
        // The broken line has its own newline, so it is dropped alone and does not spoil the chunk
        // after it.
        QTest::newRow("malformed, then whole") << QByteArrayList{"{\"writing\":{\"left\":1,\n", written}
                                               << QStringList{"-", "120000000 exact 8000000"};
        QTest::newRow("left as text")
            << QByteArrayList{"{\"writing\":{\"left\":\"1\",\"exact\":true}}\n"} << QStringList{"-"};
        QTest::newRow("left negative")
            << QByteArrayList{"{\"writing\":{\"left\":-1,\"exact\":true}}\n"} << QStringList{"-"};
        QTest::newRow("no exact") << QByteArrayList{"{\"writing\":{\"left\":1}}\n"} << QStringList{"-"};
        // The rate may be absent, but a bad one refuses the whole line: the result is "-", not "1
        // exact -".
        QTest::newRow("rate not a count")
            << QByteArrayList{"{\"writing\":{\"left\":1,\"exact\":true,\"rate\":0.5}}\n"} << QStringList{"-"};
        // No newline comes between the 5000 bytes and the good line. It can only be read if the
        // reader has thrown its buffer away by then, so its limit must lie below 5000 bytes.
        QTest::newRow("an endless line is dropped, the next one read")
            << QByteArrayList{QByteArray(5000, 'x'), written} << QStringList{"-", "120000000 exact 8000000"};
    }

    void theToolsLinesAreRead() {
        QFETCH(QByteArrayList, chunks);
        QFETCH(QStringList, after);
        CacheProgressLines lines;
        // One reader serves all chunks of a row, since it holds the unfinished line. Each chunk
        // adds one entry, even when it completes nothing.
        QStringList got;
        for (const QByteArray& chunk : chunks)
            got.append(shown(lines.feed(chunk)));
        QCOMPARE(got, after);
    }

    void theFiguresAreWorded_data() {
        QTest::addColumn<CacheProgress>("progress");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("the device's own, with its rate") << CacheProgress{120000000, true, 8000000} << "en_US"
                                                         << "Writing cached data… 120 MB left at 8 MB/s";
        QTest::newRow("the system's, no rate yet") << CacheProgress{120000000, false, std::nullopt} << "en_US"
                                                   << "Writing cached data… about 120 MB left";
        // A rate of 0 is a known rate, yet it is worded like a missing one: "at 0 MB/s" would tell
        // people nothing.
        QTest::newRow("a drive that took nothing has no rate") << CacheProgress{32000000, true, 0} << "en_US"
                                                               << "Writing cached data… 32 MB left";
        QTest::newRow("gigabytes, a decimal in the locale's way")
            << CacheProgress{1500000000, false, 2500000} << "de_DE"
            << "Writing cached data… about 1,5 GB left at 2,5 MB/s";
        // 999960 bytes are 999.96 kB, which is 1000.0 at one decimal. The unit has to be settled
        // after rounding, or this would read "1000 kB".
        QTest::newRow("rounded up into the next unit") << CacheProgress{999960, true, std::nullopt} << "en_US"
                                                       << "Writing cached data… 1 MB left";
        QTest::newRow("kilobytes") << CacheProgress{512000, true, std::nullopt} << "en_US"
                                   << "Writing cached data… 512 kB left";
        QTest::newRow("nothing") << CacheProgress{0, true, std::nullopt} << "en_US"
                                 << "Writing cached data… 0 kB left";
    }

    void theFiguresAreWorded() {
        QFETCH(CacheProgress, progress);
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QCOMPARE(progress.text(QLocale(locale)), text);
    }

    // The kernel's own texts: debugfs's bdi stats and /proc/meminfo.
    void theKernelsCountersAreRead_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("device");
        QTest::addColumn<std::optional<quint64>>("bytes");
        // 60 kB in writeback and 276 kB reclaimable make 336 kB, at 1024 bytes each. The threshold
        // is a limit, not data waiting, and stays out.
        QTest::newRow("bdi stats") << QByteArray("BdiWriteback:               60 kB\n"
                                                 "BdiReclaimable:            276 kB\n"
                                                 "BdiDirtyThresh:         306440 kB\n"
                                                 "b_dirty:                     0\n")
                                   << true << std::optional<quint64>(336 * 1024);
        // One of the two lines alone is no answer: 276 kB would pass for the whole sum.
        QTest::newRow("bdi stats without the writeback line")
            << QByteArray("BdiReclaimable:            276 kB\n") << true << std::optional<quint64>();
        QTest::newRow("unreadable") << QByteArray() << true << std::optional<quint64>();
        // 1000 kB and 24 kB make 1024 kB. WritebackTmp begins like Writeback but must not be taken
        // for it, or 999 would slip into the sum.
        QTest::newRow("meminfo") << QByteArray("MemTotal:        8000000 kB\n"
                                               "Dirty:              1000 kB\n"
                                               "Writeback:            24 kB\n"
                                               "WritebackTmp:        999 kB\n")
                                 << false << std::optional<quint64>(1024 * 1024);
        // A unit other than kB is refused, not converted, so 1000 MB can't be counted as 1000 kB.
        QTest::newRow("meminfo in other units")
            << QByteArray("Dirty:   1000 MB\nWriteback:   0 kB\n") << false << std::optional<quint64>();
    }

    void theKernelsCountersAreRead() {
        QFETCH(QByteArray, text);
        QFETCH(bool, device);
        QFETCH(std::optional<quint64>, bytes);
        QCOMPARE(device ? WritebackCounters::deviceBytes(text) : WritebackCounters::systemBytes(text), bytes);
    }
};

QTEST_GUILESS_MAIN(CacheProgressTest)
#include "CacheProgressTest.moc"
