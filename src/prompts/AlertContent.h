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

// Everything an alert shows, as data: the GUI renders it, tests read it. The first button is the
// default; responses number the buttons 1000, 1001, 1002 in this order.
struct AlertContent {
    QString messageText;
    QString informativeText;
    AlertStyle style = AlertStyle::warning;
    QStringList buttons;
    std::optional<AccessoryContent> accessory;

    static constexpr int firstButtonResponse = 1000;
};

} // namespace tovrin
