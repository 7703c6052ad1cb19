#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tovrin {

enum class AlertStyle { warning, informational };

// The disclosure under an alert: a toggle and the text it reveals (collapsed at first).
struct AccessoryContent {
    QString toggleTitle;
    QString detailText;
};

// Everything an alert shows, as data: the GUI renders it, tests read it. Responses number the
// buttons 1000, 1001, 1002 in this order; the first is the default unless `defaultButton` says
// otherwise (a question whose first answer destroys something defaults to the harmless one).
struct AlertContent {
    QString messageText;
    QString informativeText;
    AlertStyle style = AlertStyle::warning;
    QStringList buttons;
    std::optional<AccessoryContent> accessory;
    qsizetype defaultButton = 0;

    static constexpr int firstButtonResponse = 1000;
};

} // namespace tovrin
