#pragma once

#include <QString>

namespace tovrin {

// Fills %1 with `first` and %2 with `second` in one pass (a value holding "%2" stays as it is),
// leaving any placeholder a text lacks alone. For texts whose catalogs add a value the key does not
// show, such as the backup program's name in place of the word the key uses.
QString fillPlaceholders(const QString& text, const QString& first, const QString& second);

// A text naming the backup program: the name from the catalog's %2 (the key says "Time Machine"),
// or "a backup program" when it is not known (capitalised when it starts the sentence).
QString withBackupProgram(const QString& text, const QString& programName, const QString& first = QString());

} // namespace tovrin
