#pragma once

#include <QDir>
#include <QString>
#include <QTest>
#include <QWidget>

namespace tovrin::test {

// Pictures for people to look at, in build/screenshots (a folder of TOVRIN_SCREENSHOT_LANGUAGE's
// when set). Header only: the gui tests link the widgets, the shared test library does not.
inline void saveScreenshot(QWidget* window, const QString& name) {
    const QString language = qEnvironmentVariable("TOVRIN_SCREENSHOT_LANGUAGE");
    const QString folder = QStringLiteral(TOVRIN_BINARY_DIR "/screenshots") +
                           (language.isEmpty() ? QString() : QLatin1Char('/') + language);
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    QVERIFY2(window->grab().save(path), qPrintable(path));
}

} // namespace tovrin::test
