#pragma once

#include "platform/EjectRefusal.h"

#include <QCoreApplication>
#include <QString>

namespace tovrin {

// Why the disk tool refused, in the user's language: one sentence per kind (and reason), made of
// the facts the tool told. The CLI, the alerts and the notifications all say it so.
class RefusalTexts {
    Q_DECLARE_TR_FUNCTIONS(RefusalTexts)

public:
    RefusalTexts() = delete;

    // Empty for a refusal without facts (an older tool's): its own words are all there is then.
    static QString sentence(const EjectRefusal& refusal);
};

} // namespace tovrin
