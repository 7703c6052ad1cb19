/*
 * Answers each prompt at once without waiting for anyone: the alert that PromptTexts builds is
 * written to standard error as text, and the coroutine returns the answer that declines. The
 * presenter keeps no state, so its methods can be called in any order.
 */
#include "prompts/DecliningPromptPresenter.h"

#include "prompts/PromptTexts.h"
#include "support/PathCodec.h"

#include <cstdio>

namespace tovrin {

namespace {

// Writes "message: details" and a newline as UTF-8, with both texts passed through displayPath
// first. The length is given explicitly and no format string is involved, so a percent sign in a
// volume name is printed as it is.
void show(const AlertContent& alert) {
    const QByteArray text = (displayPath(alert.messageText) + QStringLiteral(": ") +
                             displayPath(alert.informativeText) + QLatin1Char('\n'))
                                .toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
}

} // namespace

QCoro::Task<bool>
DecliningPromptPresenter::confirmEjectDespiteSystemService(QString volumeName,
                                                           std::optional<QString> serviceName) {
    show(PromptTexts::confirmEjectDespiteSystemService(volumeName, serviceName));
    co_return false;
}

QCoro::Task<ReleaseTimeoutChoice> DecliningPromptPresenter::askAfterReleaseTimeout(QString volumeName) {
    show(PromptTexts::askAfterReleaseTimeout(volumeName));
    // This question has more than two answers to tell apart, so it is declined with cancel instead
    // of false.
    co_return ReleaseTimeoutChoice::cancel;
}

QCoro::Task<bool> DecliningPromptPresenter::confirmForceEject(QString volumeName,
                                                              std::optional<QString> holderName) {
    show(PromptTexts::confirmForceEject(volumeName, holderName));
    co_return false;
}

QCoro::Task<bool> DecliningPromptPresenter::confirmQuitService(QString volumeName,
                                                               std::optional<QString> serviceName) {
    show(PromptTexts::confirmQuitService(volumeName, serviceName));
    co_return false;
}

QCoro::Task<> DecliningPromptPresenter::showShutDownAdvice(QString volumeName) {
    show(PromptTexts::showShutDownAdvice(volumeName));
    // There is nothing to answer, but the co_return is what makes this function a coroutine;
    // without it, a task would have to be returned by hand.
    co_return;
}

QCoro::Task<> DecliningPromptPresenter::showEjectFailed(QString volumeName, QString message) {
    show(PromptTexts::showEjectFailed(volumeName, message));
    co_return;
}

QCoro::Task<> DecliningPromptPresenter::showStillBlocked(QString volumeName, QStringList processNames) {
    show(PromptTexts::showStillBlocked(volumeName, processNames));
    co_return;
}

QCoro::Task<bool> DecliningPromptPresenter::confirmForceQuit(QString volumeName, QStringList appNames) {
    show(PromptTexts::confirmForceQuit(volumeName, appNames));
    co_return false;
}

QCoro::Task<bool> DecliningPromptPresenter::confirmEndApps(QString volumeName, QStringList appNames) {
    show(PromptTexts::confirmEndApps(volumeName, appNames));
    co_return false;
}

QCoro::Task<std::optional<qsizetype>>
DecliningPromptPresenter::offerHoldRelease(QString volumeName, QString message,
                                           QList<HoldReleaseChoice> choices) {
    show(PromptTexts::offerHoldRelease(volumeName, message, choices));
    // No value means that no choice was taken. An index would not do, as 0 already stands for the
    // first entry in the list.
    co_return std::nullopt;
}

QCoro::Task<bool> DecliningPromptPresenter::confirmStopBackup(QString volumeName, QString backupProgram) {
    show(PromptTexts::confirmStopBackup(volumeName, backupProgram));
    co_return false;
}

} // namespace tovrin
