#pragma once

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

    static EjectionError unmountFailed(QString m) { return {Kind::unmountFailed, std::move(m)}; }
    static EjectionError volumeNotFound() { return {Kind::volumeNotFound, {}}; }
    static EjectionError other(QString m) { return {Kind::other, std::move(m)}; }

    QString description() const;
    friend bool operator==(const EjectionError&, const EjectionError&) = default;
};

// The outcome of one eject attempt.
struct EjectionResult {
    enum class Kind {
        failedWithBlockingProcesses,
        failedWithError,
        dissentPersistsAfterRelease,
        success,
        timedOutWaitingForRelease
    };
    Kind kind = Kind::success;
    QList<BlockingProcess> blockingProcesses; // failedWithBlockingProcesses
    std::optional<EjectionError> error;       // failedWithError
    std::optional<QString> dissenterName;     // dissentPersistsAfterRelease

    static EjectionResult success() { return {}; }
    static EjectionResult blocked(QList<BlockingProcess> p) {
        return {Kind::failedWithBlockingProcesses, std::move(p), {}, {}};
    }
    static EjectionResult failed(EjectionError e) { return {Kind::failedWithError, {}, std::move(e), {}}; }
    static EjectionResult dissentPersists(std::optional<QString> name) {
        return {Kind::dissentPersistsAfterRelease, {}, {}, std::move(name)};
    }
    static EjectionResult timedOut() { return {Kind::timedOutWaitingForRelease, {}, {}, {}}; }

    bool isSuccess() const { return kind == Kind::success; }
};

// What a disk tool's refusal says about the process that refused.
struct DissentInfo {
    std::optional<std::int32_t> pid;
    std::optional<QString> dissenterName; // last path component of the name in parentheses
    std::optional<QString> rawName;       // the text in parentheses as written
};

} // namespace tovrin
