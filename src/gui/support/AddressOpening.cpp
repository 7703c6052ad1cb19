/*
 * Hands an address to the desktop's opener together with a callback that builds the fallback
 * window, where the address stands in a read-only field beside a copy button. That window can also
 * be shown directly; either way the caller gets control back without waiting for the user to close
 * it.
 */
#include "gui/support/AddressOpening.h"

#include "platform/Desktop.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovrin {

void openAddress(Desktop& desktop, const QUrl& address, QWidget* parent) {
    // The cast gives both branches one type, as the conditional needs; without a parent, the
    // desktop is the context.
    QObject* context = parent ? static_cast<QObject*>(parent) : &desktop;
    // The QPointer turns null if the parent is destroyed before the callback runs, so the dialog
    // never receives a dangling parent.
    desktop.openUrlOrTell(address, context, [address, parent = QPointer<QWidget>(parent)] {
        showUnopenedAddress(address, parent);
    });
}

QDialog* showUnopenedAddress(const QUrl& address, QWidget* parent) {
    const auto tr = [](const char* text) { return QCoreApplication::translate("AddressOpening", text); };
    auto* dialog = new QDialog(parent);
    // The returned pointer dangles once the window has been closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("unopenedAddress"));
    dialog->setWindowTitle(tr("Tovrin"));
    auto* layout = new QVBoxLayout(dialog);
    auto* text =
        new QLabel(tr("The address could not be opened: no program to open it was found (xdg-open is "
                      "missing) or it failed. Copy the address and open it in a web browser."),
                   dialog);
    text->setWordWrap(true);
    layout->addWidget(text);
    // Selectable and whole, however long: the user copies it from here.
    auto* field = new QLineEdit(address.toString(QUrl::FullyEncoded), dialog);
    field->setReadOnly(true);
    field->setMinimumWidth(field->fontMetrics().averageCharWidth() * 50);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // ActionRole neither accepts nor rejects, so the window stays open after copying.
    QPushButton* copy = buttons->addButton(tr("Copy Address"), QDialogButtonBox::ActionRole);
    QObject::connect(copy, &QPushButton::clicked, field, [field] {
        field->selectAll();
        QGuiApplication::clipboard()->setText(field->text());
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    field->selectAll();
    field->setFocus();
    dialog->show();
    return dialog;
}

} // namespace tovrin
