#include "support/Translations.h"

#include <QCoreApplication>
#include <QTranslator>

namespace tovrin {

void installTranslations(QCoreApplication& application, const QLocale& locale) {
    // Translators installed later are asked first: the language's catalog before the English one.
    auto* english = new QTranslator(&application);
    if (english->load(QStringLiteral(":/i18n/tovrin_en.qm")))
        QCoreApplication::installTranslator(english);
    if (locale.language() == QLocale::English || locale.language() == QLocale::C)
        return;
    auto* language = new QTranslator(&application);
    if (language->load(locale, QStringLiteral("tovrin"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(language);
}

} // namespace tovrin
