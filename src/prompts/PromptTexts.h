#pragma once

#include "prompts/AlertContent.h"
#include "prompts/HoldReleaseChoice.h"
#include "prompts/ReleaseTimeoutChoice.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <optional>

namespace tovrin {

// What every prompt says and offers, one function per presenter operation. Fixed texts are looked
// up in the "PromptTexts" translation context with the English text as the key; run-time values
// go in as %N arguments so a translation may move them.
class PromptTexts {
    Q_DECLARE_TR_FUNCTIONS(PromptTexts)

public:
    PromptTexts() = delete;

    static AlertContent confirmEjectDespiteSystemService(const QString& volumeName,
                                                         const std::optional<QString>& serviceName);
    static AlertContent askAfterReleaseTimeout(const QString& volumeName);
    static AlertContent confirmForceEject(const QString& volumeName,
                                          const std::optional<QString>& holderName);
    static AlertContent confirmQuitService(const QString& volumeName,
                                           const std::optional<QString>& serviceName);
    static AlertContent showShutDownAdvice(const QString& volumeName);
    // The message comes from the system already worded and is shown as it is.
    static AlertContent showEjectFailed(const QString& volumeName, const QString& message);
    static AlertContent showStillBlocked(const QString& volumeName, const QStringList& processNames);
    static AlertContent confirmForceQuit(const QString& volumeName, const QStringList& appNames);
    static AlertContent confirmEndApps(const QString& volumeName, const QStringList& appNames);
    // The refusal's words with a button for each of the holds Tovrin lets go of, then Cancel.
    static AlertContent offerHoldRelease(const QString& volumeName, const QString& message,
                                         const QList<HoldReleaseChoice>& choices);
    // `backupProgram`: the program writing the backup ("BorgBackup"); empty when not known.
    static AlertContent confirmStopBackup(const QString& volumeName,
                                          const QString& backupProgram = QString());

    // Only the first button agrees; any other button, or closing the alert, declines.
    static bool confirmed(int response);
    // The choice of offerHoldRelease's `count` choices answered; none for Cancel or a closed alert.
    static std::optional<qsizetype> holdReleaseChosen(int response, qsizetype count);
    // Buttons of askAfterReleaseTimeout in order; anything unknown is taken as cancel.
    static ReleaseTimeoutChoice releaseTimeoutChoice(int response);
};

} // namespace tovrin
