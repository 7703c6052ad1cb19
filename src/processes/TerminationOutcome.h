#pragma once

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
        notAsked,     // it shows windows that no window manager here can ask to close: untouched
        failed,
    };
    Kind kind = Kind::failed;
    std::optional<TerminationError> error; // set for `failed`

    static TerminationOutcome make(Kind k) { return {k, std::nullopt}; }
    static TerminationOutcome failure(TerminationError e) { return {Kind::failed, e}; }
    friend bool operator==(const TerminationOutcome&, const TerminationOutcome&) = default;
};

} // namespace tovrin
