#pragma once

#include <QIcon>
#include <QString>

namespace tovrin {

// The icon theme's icon of that name, looked up when something first draws it. Looking one up
// reads the themes' indexes, which Qt then keeps: a program that may never show a window does not
// pay for that at start.
QIcon lazyThemeIcon(const QString& name);
// A menu entry's icon: a file's, for an absolute path, read when drawn; else the theme's, as above.
// Null for an empty name.
QIcon entryIcon(const QString& nameOrPath);

} // namespace tovrin
