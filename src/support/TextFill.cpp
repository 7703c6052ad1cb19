/*
 * Fills numbered placeholders in a single scan, so inserted values are not scanned again; the
 * backup variant settles the program's name first and passes it on as the second value.
 */
#include "support/TextFill.h"

#include <QCoreApplication>

namespace tovrin {

QString fillPlaceholders(const QString& text, const QString& first, const QString& second) {
    QString out;
    out.reserve(text.size() + first.size() + second.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A further digit rules a placeholder out: "%12" is copied as it stands, while "%1" before
        // a letter or at the very end is filled.
        if (text[i] == QLatin1Char('%') && i + 1 < text.size() &&
            (text[i + 1] == QLatin1Char('1') || text[i + 1] == QLatin1Char('2')) &&
            (i + 2 >= text.size() || !text[i + 2].isDigit())) {
            out += text[i + 1] == QLatin1Char('1') ? first : second;
            // Moves onto the digit; the loop's own step then passes it.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

QString withBackupProgram(const QString& text, const QString& programName, const QString& first) {
    const QString name = programName.isEmpty()
                             ? QCoreApplication::translate("BackupProgram", "a backup program")
                             : programName;
    QString out = fillPlaceholders(text, first, name);
    // The generic words start a sentence in capitals; a program's own name stays as it is written.
    if (programName.isEmpty() && text.startsWith(QLatin1String("%2")) && !out.isEmpty())
        out[0] = out[0].toUpper();
    return out;
}

} // namespace tovrin
