#pragma once

#include <QString>

namespace tovrin {

// The data folder beside the program: share/ next to bin/, installed under any prefix or in a
// build tree.
QString dataBesideProgram();

} // namespace tovrin
