#pragma once

#include "prompts/DecliningPromptPresenter.h"

#include <functional>
#include <utility>

namespace tovrin::test {

// Declines every question but a refused eject's offer to let go of the kernel's holds, where it
// presses the button titled `choose` (Cancel when there is none); it records each offer's buttons
// and each failure shown. `beforeChoosing` runs while the offer is up, as if the user took a while.
class ChoosingPresenter : public DecliningPromptPresenter {
public:
    QString choose;
    std::function<void()> beforeChoosing;
    QList<QStringList> offers;
    QStringList failures;

    QCoro::Task<std::optional<qsizetype>> offerHoldRelease(QString, QString,
                                                           QList<HoldReleaseChoice> choices) override {
        QStringList titles;
        for (const HoldReleaseChoice& choice : choices)
            titles.append(choice.title());
        offers.append(titles);
        if (beforeChoosing)
            std::exchange(beforeChoosing, {})();
        const qsizetype index = titles.indexOf(choose);
        co_return index < 0 ? std::nullopt : std::optional<qsizetype>(index);
    }
    QCoro::Task<> showEjectFailed(QString, QString message) override {
        failures.append(message);
        co_return;
    }
};

} // namespace tovrin::test
