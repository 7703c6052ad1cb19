#pragma once

#include <QLocale>

class QCoreApplication;

namespace tovrin {

// Installs the catalogs: the Linux English one, which says what is true on this system where the
// texts were first written for a Mac, then the one of `locale`'s language when there is one.
// Texts without a translation show as written.
void installTranslations(QCoreApplication& application, const QLocale& locale = QLocale());

} // namespace tovrin
