#include "gui/settings/OnboardingView.h"
#include "gui/support/AddressOpening.h"
#include "gui/support/WidgetStyle.h"

#include "platform/Desktop.h"
#include "system/PermissionChecker.h"

#include <QBoxLayout>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

namespace tovrin {

namespace {

constexpr int padding = 32;
constexpr int spacing = 24;
constexpr int iconSize = 64;
const QColor blue(0x0A, 0x84, 0xFF);

// Word wrap makes a label's height depend on its width, which is why the window height has to be
// computed through heightForWidth.
QLabel* wrappingLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The numbered steps sit on a rounded panel of the control background.
class StepsBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The palette is read at each paint, so the panel follows a theme change without any
        // handling in changeEvent.
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

// Builds one numbered line and appends its text label to stepLabels, so the list follows the order
// of the calls. The badge stays outside the list.
QWidget* stepRow(int number, const QString& text, QWidget* parent, QList<QLabel*>& stepLabels) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* badge = new QLabel(QString::number(number), row);
    badge->setObjectName(QStringLiteral("stepNumber"));
    badge->setFixedSize(20, 20);
    badge->setAlignment(Qt::AlignCenter);
    QFont badgeFont = scaledFont(row->font(), 0.85);
    badgeFont.setBold(true);
    badge->setFont(badgeFont);
    // A radius of 10 on the 20 x 20 badge makes it a full circle; changing the size means changing
    // the radius too.
    badge->setStyleSheet(
        QStringLiteral("background-color: %1; color: white; border-radius: 10px;").arg(blue.name()));

    auto* label = wrappingLabel(text, row);
    stepLabels.append(label);
    layout->addWidget(badge, 0, Qt::AlignVCenter);
    layout->addWidget(label, 1, Qt::AlignVCenter);
    return row;
}

} // namespace

OnboardingView::OnboardingView(PermissionChecker& checker, Desktop& desktop, QWidget* parent)
    : QWidget(parent), m_checker(checker), m_desktop(desktop) {
    setWindowTitle(tr("Welcome to Tovrin"));

    auto* icon = new QLabel(this);
    // Its own icon (drawn from its SVG at the size shown, so sharp); a drive's where none is found.
    // Asked without a fallback: Qt takes an icon that lists no fixed sizes (an SVG) for none.
    QIcon appIcon = QIcon::fromTheme(QStringLiteral("tovrin"));
    if (appIcon.isNull())
        appIcon = QIcon::fromTheme(QStringLiteral("drive-removable-media"),
                                   style()->standardIcon(QStyle::SP_DriveHDIcon));
    icon->setFixedSize(iconSize, iconSize);
    const QPixmap pixmap = appIcon.pixmap(QSize(iconSize, iconSize), devicePixelRatioF());
    // Only one that comes smaller (the style's drive icon, without a theme) is scaled up.
    icon->setScaledContents(pixmap.deviceIndependentSize().width() < iconSize);
    icon->setPixmap(pixmap);

    // What it is and where it lives, whatever else the window says.
    m_introduction = wrappingLabel(
        tr("Tovrin takes external drives off this computer safely: it ejects them, and when something "
           "holds one, it says what and how to let it go. Its icon is in the panel; where the panel shows "
           "no icons, open Tovrin from the application menu."),
        this);
    m_introduction->setAlignment(Qt::AlignCenter);

    m_title = wrappingLabel(tr("Tovrin Needs Full Disk Access"), this);
    QFont titleFont = scaledFont(font(), 1.45);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignCenter);

    m_explanation = wrappingLabel(
        tr("To detect which apps are blocking drive ejection, Tovrin needs Full Disk Access permission."),
        this);
    m_explanation->setAlignment(Qt::AlignCenter);

    auto* steps = new StepsBox(this);
    m_stepsBox = steps;
    auto* stepsLayout = new QVBoxLayout(steps);
    stepsLayout->setContentsMargins(12, 12, 12, 12);
    stepsLayout->setSpacing(8);
    stepsLayout->addWidget(stepRow(1, tr("Click \"Set Up Full Disk Access\" below"), steps, m_steps));
    stepsLayout->addWidget(stepRow(2, tr("Find Tovrin in the list"), steps, m_steps));
    stepsLayout->addWidget(stepRow(3, tr("Toggle the switch to enable access"), steps, m_steps));

    m_setUp = new QPushButton(tr("Set Up Full Disk Access"), this);
    m_setUp->setDefault(true);
    m_checkAgain = new QPushButton(tr("Check Again"), this);
    m_buttons = new QBoxLayout(QBoxLayout::LeftToRight);
    m_buttons->setSpacing(8);
    m_buttons->addWidget(m_setUp);
    m_buttons->addWidget(m_checkAgain);
    // Here only the page opens; the program is not shown in a file manager as from the menu.
    connect(m_setUp, &QPushButton::clicked, this,
            [this] { openAddress(m_desktop, m_checker.settingsAddress(), this); });
    connect(m_checkAgain, &QPushButton::clicked, this, [this] { checkAgain(); });

    m_granted = new QWidget(this);
    auto* grantedLayout = new QVBoxLayout(m_granted);
    grantedLayout->setContentsMargins(0, 0, 0, 0);
    grantedLayout->setSpacing(spacing);
    auto* grantedRow = new QHBoxLayout;
    grantedRow->setSpacing(6);
    m_checkmark = new QLabel(QStringLiteral("✔"), m_granted);
    m_grantedText = new QLabel(tr("Permission granted!"), m_granted);
    grantedRow->addWidget(m_checkmark);
    grantedRow->addWidget(m_grantedText);
    m_getStarted = new QPushButton(tr("Get Started"), m_granted);
    grantedLayout->addLayout(grantedRow);
    grantedLayout->setAlignment(grantedRow, Qt::AlignHCenter);
    grantedLayout->addWidget(m_getStarted, 0, Qt::AlignHCenter);
    connect(m_getStarted, &QPushButton::clicked, this, [this] { window()->close(); });

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(padding, padding, padding, padding);
    main->setSpacing(spacing);
    main->addWidget(icon, 0, Qt::AlignHCenter);
    main->addWidget(m_introduction);
    main->addWidget(m_title);
    main->addWidget(m_explanation);
    main->addWidget(steps);
    main->addLayout(m_buttons);
    main->setAlignment(m_buttons, Qt::AlignHCenter);
    main->addWidget(m_granted);
    // The width is fixed; fitToContent sets the height the wrapped texts need.
    main->setSizeConstraint(QLayout::SetNoConstraint);
    setFixedWidth(fixedWidth);
    applyColours();

    connect(&m_checker, &PermissionChecker::canSeeHoldersChanged, this, &OnboardingView::showGranted);
    showGranted(m_checker.canSeeHolders());
}

bool OnboardingView::buttonsSideBySide() const {
    return m_buttons->direction() == QBoxLayout::LeftToRight;
}

// The view or the checker may be destroyed while the check is pending. Both are held through
// QPointer and tested after the wait, before any member is touched; if either is gone the
// coroutine just ends.
QCoro::Task<> OnboardingView::checkAgain() {
    QPointer<OnboardingView> self(this);
    QPointer<PermissionChecker> checker(&m_checker);
    co_await checker->checkAccess();
    if (!self || !checker)
        co_return;
    // Without access the window stays open with its steps, ready for another try.
    if (checker->canSeeHolders())
        window()->close();
}

// Hidden widgets take no room in the layout, so switching changes the height needed and the window
// is fitted again. The button row is a layout and cannot be hidden itself, so its two buttons are
// hidden one by one.
void OnboardingView::showGranted(bool granted) {
    // Only what is true: the steps to get access, or that it is granted, never both.
    for (QWidget* needed : {static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_explanation), m_stepsBox,
                            static_cast<QWidget*>(m_setUp), static_cast<QWidget*>(m_checkAgain)})
        needed->setVisible(!granted);
    m_granted->setVisible(granted);
    fitToContent();
}

void OnboardingView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitToContent();
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

// Set on the labels as fixed colours, so computed again from each new palette.
void OnboardingView::applyColours() {
    if (!m_grantedText)
        return;
    setTextColor(m_explanation, secondaryTextColor(this));
    const QColor green = statusColor(StatusTone::good, palette());
    setTextColor(m_checkmark, green);
    setTextColor(m_grantedText, green);
}

void OnboardingView::fitToContent() {
    // The two buttons sit side by side when both fit in the padded width, else stacked.
    const int available = fixedWidth - 2 * padding;
    // With 420 - 2 * 32 = 356 px available, buttons of 240 and 100 px plus the 8 px gap need 348
    // and stay in a row; at 250 and 100 px they need 358 and are stacked.
    const int sideBySide =
        m_setUp->sizeHint().width() + m_buttons->spacing() + m_checkAgain->sizeHint().width();
    m_buttons->setDirection(sideBySide <= available ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Drops the layout's cached sizes, so the height below reflects the new direction and
    // visibility. The direction must be set first, since stacked buttons need more height.
    layout()->invalidate();
    // While the wrapped texts are visible the height follows from the width. In the granted state
    // they are hidden and the plain size hint is used.
    setFixedHeight(layout()->hasHeightForWidth() ? layout()->heightForWidth(fixedWidth)
                                                 : layout()->sizeHint().height());
}

} // namespace tovrin
