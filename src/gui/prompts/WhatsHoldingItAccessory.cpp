/*
 * Draws a disclosure by hand, without a layout: a small arrow button, a one-line title beside it
 * and a wrapped explanation below. Whether the explanation label is hidden is the only record of
 * the open or closed state, and sizeHint reads it. Clicks on the arrow and on the title both end
 * in toggleDetail, which flips that state, places the children, resizes the view and has the
 * owning alert lay itself out again. Font, palette and style changes take a similar path through
 * applyFontsAndColours.
 */
#include "gui/prompts/WhatsHoldingItAccessory.h"
#include "gui/support/WidgetStyle.h"

#include "gui/prompts/AlertDialog.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

namespace tovrin {

namespace {

// The toggle is a square as tall as the collapsed view, so the closed state needs no height beyond
// it.
constexpr int toggleSize = WhatsHoldingItAccessory::collapsedHeight;
constexpr int titleGap = 4;
constexpr int detailGap = 6;

} // namespace

WhatsHoldingItAccessory::WhatsHoldingItAccessory(const QString& toggleTitle, const QString& detailText)
    : m_toggle(new QToolButton(this)), m_title(new QLabel(this)), m_detail(new QLabel(this)),
      m_fullTitle(toggleTitle) {
    // Layouts may neither stretch nor squeeze the view, so it keeps exactly the size sizeHint
    // gives.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_toggle->setObjectName(QStringLiteral("toggle"));
    m_toggle->setCheckable(true);
    m_toggle->setAutoRaise(true);
    m_toggle->setArrowType(Qt::RightArrow);
    m_toggle->setAccessibleName(toggleTitle);
    // Connected to clicked, not toggled: toggleDetail calls setChecked itself, which emits toggled
    // but not clicked, so it cannot re-enter.
    connect(m_toggle, &QToolButton::clicked, this, &WhatsHoldingItAccessory::toggleDetail);

    m_title->setObjectName(QStringLiteral("title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so its mouse events are caught in eventFilter.
    m_title->installEventFilter(this);

    m_detail->setObjectName(QStringLiteral("detail"));
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setWordWrap(true);
    m_detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_detail->setText(detailText);
    m_detail->hide();

    applyFontsAndColours();
    resize(sizeHint());
}

QSize WhatsHoldingItAccessory::sizeHint() const {
    // isHidden tells whether the label itself was hidden. isVisible would also be false while the
    // alert is not yet shown, and an open view would then report the collapsed height.
    return {contentWidth, m_detail->isHidden() ? collapsedHeight : expandedHeight()};
}

int WhatsHoldingItAccessory::expandedHeight() const {
    // An explanation 40 px high at this width gives 40 + 18 + 6 = 64.
    return m_detail->heightForWidth(contentWidth) + toggleSize + detailGap;
}

void WhatsHoldingItAccessory::toggleDetail() {
    const bool expanded = m_detail->isHidden();
    m_detail->setVisible(expanded);
    // A click on the arrow has already flipped its checked state, so this changes nothing; after a
    // click on the title it brings the arrow into line.
    m_toggle->setChecked(expanded);
    m_toggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    placeChildren();
    resize(sizeHint());
    updateGeometry();
    if (owningAlert)
        owningAlert->setAccessory(this);
}

bool WhatsHoldingItAccessory::eventFilter(QObject* watched, QEvent* event) {
    // The title acts like a button: the press is taken, the release inside it toggles.
    if (watched == m_title && event->type() == QEvent::MouseButtonPress)
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    if (watched == m_title && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && m_title->rect().contains(mouse->position().toPoint())) {
            toggleDetail();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WhatsHoldingItAccessory::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::StyleChange) {
        applyFontsAndColours();
        resize(sizeHint());
        updateGeometry();
    }
}

// The explanation is secondary to the alert's own texts: smaller and in a quieter colour, derived
// from this view's font and palette so theme changes carry through.
void WhatsHoldingItAccessory::applyFontsAndColours() {
    m_detail->setFont(scaledFont(font(), 0.85));

    QPalette quiet = palette();
    quiet.setColor(QPalette::WindowText, quiet.color(QPalette::PlaceholderText));
    m_detail->setPalette(quiet);

    const int titleX = toggleSize + titleGap;
    // The title gets what the toggle and gap leave: 360 - (18 + 4) = 338 px. Eliding starts from
    // the stored full title, so a smaller font can bring back text cut earlier.
    const QString shown =
        m_title->fontMetrics().elidedText(m_fullTitle, Qt::ElideRight, contentWidth - titleX);
    m_title->setText(shown);
    // The tooltip carries the full title only when the label shows a shortened one.
    m_title->setToolTip(shown == m_fullTitle ? QString() : m_fullTitle);
    placeChildren();
}

void WhatsHoldingItAccessory::placeChildren() {
    m_toggle->setGeometry(0, 0, toggleSize, toggleSize);
    const int titleX = toggleSize + titleGap;
    const int titleHeight = m_title->sizeHint().height();
    // Centres the title on the toggle: a 14 px high title starts at y = (18 - 14) / 2 = 2.
    m_title->setGeometry(titleX, (toggleSize - titleHeight) / 2, contentWidth - titleX, titleHeight);
    m_detail->setGeometry(0, toggleSize + detailGap, contentWidth, m_detail->heightForWidth(contentWidth));
}

} // namespace tovrin
