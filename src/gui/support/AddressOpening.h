#pragma once

#include <QUrl>

class QDialog;
class QWidget;

namespace tovrin {

class Desktop;

// Opens an address with the desktop's opener. Where none is installed, or it failed (no program for
// the address), shows a window with the address to copy and what to do with it.
void openAddress(Desktop& desktop, const QUrl& address, QWidget* parent = nullptr);
// That window: not modal, it deletes itself when closed.
QDialog* showUnopenedAddress(const QUrl& address, QWidget* parent = nullptr);

} // namespace tovrin
