#pragma once

#include <QTest>

// Skips the running test, saying why, when `reason` (what this machine lacks) is not empty.
#define REQUIRE(reason)                                                                                      \
    do {                                                                                                     \
        const QString why_ = (reason);                                                                       \
        if (!why_.isEmpty())                                                                                 \
            QSKIP(qPrintable(why_));                                                                         \
    } while (0)
