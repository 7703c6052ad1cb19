#include "gui/prompts/AlertDialog.h"
#include "gui/support/WidgetStyle.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace tovrin {

namespace {

// Wide enough for the 360 px accessory; with the icon and margins the alert is about 430 px.
constexpr int textWidth = 360;

// A hyphen inside a word (a program's name, a path) as the non-breaking one, so that the text wraps
// between words only: "gnome-text-editor" is one name, not "gnome-text-" and "editor".
QString unbrokenAtHyphens(QString text) {
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == QLatin1Char('-') && !text[i - 1].isSpace() && !text[i + 1].isSpace())
            text[i] = QChar(0x2011);
    }
    return text;
}

QLabel* textLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(unbrokenAtHyphens(text), parent);
    // Volume names and system messages may contain markup characters; they are shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// Labels wrap only between words: a word wider than the column (a long path, a name without
// spaces) widens the column rather than being cut, up to most of the screen.
int widestWord(const QLabel* label) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QFontMetrics metrics = label->fontMetrics();
    int widest = 0;
    for (const QString& word : label->text().split(spaces, Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word));
    return widest;
}

// "&" in a button title would otherwise mark a shortcut key and vanish.
QString literalTitle(QString title) {
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

AlertDialog::AlertDialog(const AlertContent& content, QWidget* parent)
    : QDialog(parent), m_style(content.style) {
    setWindowTitle(QStringLiteral("Tovrin"));

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("icon"));
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    const QStyle::StandardPixmap pixmap = m_style == AlertStyle::informational
                                              ? QStyle::SP_MessageBoxInformation
                                              : QStyle::SP_MessageBoxWarning;
    m_icon->setPixmap(
        style()->standardIcon(pixmap, nullptr, this).pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
    m_icon->setFixedSize(iconSize, iconSize);

    m_message = textLabel(content.messageText, this);
    m_message->setObjectName(QStringLiteral("message"));
    QFont messageFont = scaledFont(font(), 1.15);
    messageFont.setBold(true);
    m_message->setFont(messageFont);

    m_informative = textLabel(content.informativeText, this);
    m_informative->setObjectName(QStringLiteral("informative"));
    m_informative->setTextInteractionFlags(Qt::TextSelectableByMouse);

    const QScreen* screen = QGuiApplication::primaryScreen();
    const int widest = screen ? screen->availableGeometry().width() * 2 / 3 : textWidth;
    const int width = std::clamp(std::max(widestWord(m_message), widestWord(m_informative)), textWidth,
                                 std::max(widest, textWidth));
    m_message->setFixedWidth(width);
    m_informative->setFixedWidth(width);

    m_texts = new QVBoxLayout;
    m_texts->setSpacing(8);
    m_texts->addWidget(m_message);
    m_texts->addWidget(m_informative);

    auto* body = new QHBoxLayout;
    body->setSpacing(16);
    body->addWidget(m_icon, 0, Qt::AlignTop);
    body->addLayout(m_texts);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    for (qsizetype i = 0; i < content.buttons.size(); ++i) {
        auto* button = new QPushButton(literalTitle(content.buttons[i]), this);
        const int response = AlertContent::firstButtonResponse + int(i);
        connect(button, &QPushButton::clicked, this, [this, response] { done(response); });
        m_buttons.append(button);
    }
    // Where the default button sits follows the desktop: rightmost on GNOME (and macOS), first in
    // the row on KDE and Windows-like desktops. The row is right-aligned either way.
    const auto order =
        QDialogButtonBox::ButtonLayout(style()->styleHint(QStyle::SH_DialogButtonLayout, nullptr, this));
    const bool defaultLast = order == QDialogButtonBox::GnomeLayout || order == QDialogButtonBox::MacLayout;
    for (qsizetype i = 0; i < m_buttons.size(); ++i)
        buttonRow->addWidget(m_buttons[defaultLast ? m_buttons.size() - 1 - i : i]);
    if (!m_buttons.isEmpty()) {
        QPushButton* chosen = m_buttons.value(content.defaultButton, m_buttons.first());
        chosen->setDefault(true);
        chosen->setFocus();
    }

    auto* main = new QVBoxLayout(this);
    main->setSpacing(16);
    main->addLayout(body);
    main->addLayout(buttonRow);
    // The window takes exactly the size its contents need, height for the wrapped texts included,
    // and follows them when the accessory grows or shrinks.
    main->setSizeConstraint(QLayout::SetFixedSize);
}

void AlertDialog::setAccessory(QWidget* accessory) {
    if (accessory != m_accessory) {
        if (m_accessory) {
            m_texts->removeWidget(m_accessory);
            m_accessory->hide();
            m_accessory->deleteLater();
        }
        m_accessory = accessory;
        if (accessory)
            m_texts->addWidget(accessory, 0, Qt::AlignLeft);
    }
    // Now rather than at the next layout pass, so the window already has its new size on return.
    layout()->invalidate();
    layout()->activate();
    adjustSize();
}

} // namespace tovrin
