#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tovrin {

// Which output streams of a child are captured. Uncaptured streams go to the null device.
enum class OutputCapture { standardOutput, standardError, both, none };

struct ProcessRunResult {
    // Exit status, or the signal number when a signal ended the process; absent when the launch
    // failed or the run was abandoned before the process ended.
    std::optional<int> terminationStatus;
    bool terminatedBySignal = false;
    QByteArray standardOutput;
    QByteArray standardError;
    std::optional<QString> launchError;
    bool timedOut = false;        // the time limit was reached and the child was told to stop
    bool outputTruncated = false; // a stream passed the capture limit; the rest was discarded

    // Standard output as UTF-8; invalid sequences become U+FFFD.
    QString outputString() const { return QString::fromUtf8(standardOutput); }
    QString errorString() const { return QString::fromUtf8(standardError); }
};

} // namespace tovrin
