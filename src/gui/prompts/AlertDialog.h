#pragma once

#include "prompts/AlertContent.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tovrin {

// The program's alert: a bold message, an informative text, a style icon, an optional accessory
// below the texts and a row of buttons whose first is the default. Button i finishes the dialog
// with response 1000 + i; closing it any other way finishes it with closedResponse.
class AlertDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int closedResponse = QDialog::Rejected;

    explicit AlertDialog(const AlertContent& content, QWidget* parent = nullptr);

    AlertStyle alertStyle() const { return m_style; }
    int buttonCount() const { return int(m_buttons.size()); }
    QPushButton* button(int index) const { return m_buttons.value(index); }
    QLabel* messageLabel() const { return m_message; }
    QLabel* informativeLabel() const { return m_informative; }
    QLabel* iconLabel() const { return m_icon; }
    QWidget* accessory() const { return m_accessory; }

    // Places `accessory` between the texts and the buttons; the dialog owns it and deletes the one
    // it replaces. Setting the same one again re-lays the dialog out for its new size at once.
    void setAccessory(QWidget* accessory);

private:
    AlertStyle m_style;
    QLabel* m_icon = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_informative = nullptr;
    QVBoxLayout* m_texts = nullptr;
    QPointer<QWidget> m_accessory;
    QList<QPushButton*> m_buttons;
};

} // namespace tovrin
