#pragma once

#include <QFunctionPointer>
#include <QString>
#include <QStringList>

namespace tovrin {

// Tovrin's loadable modules: libraries a program takes in only when it first needs them, so that
// what needs none of them starts without them.

// Where modules are: beside the program (a build tree), then where they are installed.
QStringList moduleDirectories();

// The entry point `entry` of the module `fileName`, from the first of `directories` that holds it;
// the module stays loaded. Nothing, with what went wrong in `problem`, when none does.
QFunctionPointer loadModuleEntry(const QString& fileName, const char* entry, const QStringList& directories,
                                 QString& problem);

} // namespace tovrin
