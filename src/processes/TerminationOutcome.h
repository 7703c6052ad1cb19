#pragma once

#include "processes/BlockingProcess.h"

#include <QString>

#include <optional>

namespace tovrin {

enum class TerminationError { terminationFailed, forceTerminationFailed };

QString describe(TerminationError error);

// The result of one attempt to quit one process.
struct TerminationOutcome {
    enum class Kind {
        terminated,   // the process is gone
        stillRunning, // the request was accepted but the process did not exit in time
        skipped,      // protected; not touched
        notRunning,   // no such process
        leftAlone,    // untouched, for `left` (ending it would lose work or take others with it)
        failed,
    };
    Kind kind = Kind::failed;
    std::optional<TerminationError> error; // set for `failed`
    LeftAlone left = LeftAlone::no;        // set for `leftAlone`
    QStringList leftWith{};
    bool showable = false; // for `leftAlone`: its window can be brought forward

    static TerminationOutcome make(Kind k) { return {k, std::nullopt}; }
    static TerminationOutcome failure(TerminationError e) { return {Kind::failed, e}; }
    static TerminationOutcome leftAloneFor(LeftAlone reason, QStringList with = {}, bool showable = false) {
        return {Kind::leftAlone, std::nullopt, reason, std::move(with), showable};
    }
    friend bool operator==(const TerminationOutcome&, const TerminationOutcome&) = default;
};

} // namespace tovrin
