#pragma once

#include "platform/EjectRefusal.h"
#include "processes/BlockingProcess.h"

#include <QList>
#include <QString>

#include <optional>

namespace tovrin {

// Why an eject failed with an error.
struct EjectionError {
    enum class Kind {
        unmountFailed,  // the disk tool refused or failed; `message` says what it printed
        volumeNotFound, // the volume vanished or another one took its place
        other,          // any other error (the tool could not be started); `message` describes it
    };
    Kind kind = Kind::other;
    QString message;
    // unmountFailed: why, as a kind, when the disk tool said; what follows is decided by it alone.
    std::optional<EjectRefusal> refusal{};

    static EjectionError unmountFailed(QString m, std::optional<EjectRefusal> r = std::nullopt) {
        return {Kind::unmountFailed, std::move(m), std::move(r)};
    }
    static EjectionError volumeNotFound() { return {Kind::volumeNotFound, {}, {}}; }
    static EjectionError other(QString m) { return {Kind::other, std::move(m), {}}; }
    // Something holds the volume: quitting holders may help.
    bool isBusy() const { return refusal && refusal->quittingHelps(); }

    QString description() const;
    friend bool operator==(const EjectionError&, const EjectionError&) = default;
};

// The outcome of one eject attempt.
struct EjectionResult {
    enum class Kind {
        failedWithBlockingProcesses,
        failedWithError,
        busyHolderAfterRelease,
        success,
        timedOutWaitingForRelease
    };
    Kind kind = Kind::success;
    QList<BlockingProcess> blockingProcesses; // failedWithBlockingProcesses; success: those quit on the way
    std::optional<EjectionError> error;       // failedWithError
    std::optional<QString> busyHolderName;    // busyHolderAfterRelease

    static EjectionResult success() { return {}; }
    static EjectionResult blocked(QList<BlockingProcess> p) {
        return {Kind::failedWithBlockingProcesses, std::move(p), {}, {}};
    }
    static EjectionResult failed(EjectionError e) { return {Kind::failedWithError, {}, std::move(e), {}}; }
    static EjectionResult busyHolder(std::optional<QString> name) {
        return {Kind::busyHolderAfterRelease, {}, {}, std::move(name)};
    }
    static EjectionResult timedOut() { return {Kind::timedOutWaitingForRelease, {}, {}, {}}; }

    bool isSuccess() const { return kind == Kind::success; }
};

} // namespace tovrin
