/*
 * Builds the window once in the constructor and then keeps it current through signals: a change of
 * the login entry moves the switch, and a change of access runs showAccess, which updates the
 * status text, its colour, the button and the window height. A click on the switch goes the other
 * way, to the service. Showing the window asks both services to look again; the widgets themselves
 * change when the signals arrive.
 */
#include "gui/settings/PreferencesView.h"
#include "gui/support/AddressOpening.h"
#include "gui/support/WidgetStyle.h"

#include "platform/Desktop.h"
#include "system/LaunchAtLogin.h"
#include "system/PermissionChecker.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tovrin {

namespace {

// A line of a section: a title on the left, a value on the right.
QHBoxLayout* valueRow(const QString& title, QLabel* value, QWidget* parent) {
    // The row has no parent until the caller adds it to a layout, which then owns it; the title
    // label belongs to `parent`.
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(title, parent));
    row->addStretch(1);
    row->addWidget(value);
    return row;
}

} // namespace

PreferencesView::PreferencesView(LaunchAtLogin& launchAtLogin, PermissionChecker& checker, Desktop& desktop,
                                 QString build, std::function<void()> checkForUpdates, QWidget* parent)
    : QWidget(parent), m_launchAtLogin(launchAtLogin), m_checker(checker), m_desktop(desktop),
      m_checkForUpdatesAction(std::move(checkForUpdates)) {
    setWindowTitle(tr("Tovrin Settings"));

    // General
    auto* general = new QGroupBox(tr("General"), this);
    auto* generalLayout = new QVBoxLayout(general);
    m_launchSwitch = new QCheckBox(tr("Launch Tovrin at login"), general);
    // Set before toggled is connected, so showing the current state does not write it back.
    m_launchSwitch->setChecked(m_launchAtLogin.isEnabled());
    generalLayout->addWidget(m_launchSwitch);
    connect(m_launchSwitch, &QCheckBox::toggled, this, [this](bool on) { m_launchAtLogin.setEnabled(on); });
    // The service may spring back after a failed write or a refresh; the switch follows it.
    connect(&m_launchAtLogin, &LaunchAtLogin::isEnabledChanged, this, [this](bool on) {
        // Without the blocker, setChecked would emit toggled and call setEnabled again from inside
        // the service's own notification.
        const QSignalBlocker quiet(m_launchSwitch);
        m_launchSwitch->setChecked(on);
    });

    // Permissions
    auto* permissions = new QGroupBox(tr("Permissions"), this);
    auto* permissionsLayout = new QVBoxLayout(permissions);
    m_accessStatus = new QLabel(permissions);
    permissionsLayout->addLayout(valueRow(tr("Full Disk Access"), m_accessStatus, permissions));
    m_openSettings = new QPushButton(tr("Open System Settings"), permissions);
    permissionsLayout->addWidget(m_openSettings, 0, Qt::AlignLeft);
    // Only the page opens; the program is not shown in a file manager from here.
    connect(m_openSettings, &QPushButton::clicked, this,
            [this] { openAddress(m_desktop, m_checker.settingsAddress(), this); });
    connect(&m_checker, &PermissionChecker::canSeeHoldersChanged, this, &PreferencesView::showAccess);
    // The footer and the main layout do not exist yet, so this sets only the text, the flag and
    // the button; colours and height follow at the end of the constructor.
    showAccess(m_checker.canSeeHolders());

    m_footer = new QLabel(
        tr("Full Disk Access is required to detect which apps are blocking drive ejection."), this);
    m_footer->setWordWrap(true);
    // A 10 pt font becomes 9 pt; a font sized in pixels reports a point size of -1 and stays as it
    // is.
    QFont footerFont = m_footer->font();
    if (footerFont.pointSizeF() > 0)
        footerFont.setPointSizeF(footerFont.pointSizeF() * 0.9);
    m_footer->setFont(footerFont);

    // About
    auto* about = new QGroupBox(tr("About"), this);
    auto* aboutLayout = new QVBoxLayout(about);
    m_version = new QLabel(versionText(QCoreApplication::applicationVersion(), build), about);
    aboutLayout->addLayout(valueRow(tr("Version"), m_version, about));
    m_checkForUpdates = new QPushButton(tr("Check for Updates..."), about);
    aboutLayout->addWidget(m_checkForUpdates, 0, Qt::AlignLeft);
    connect(m_checkForUpdates, &QPushButton::clicked, this, [this] {
        if (m_checkForUpdatesAction)
            m_checkForUpdatesAction();
    });

    auto* main = new QVBoxLayout(this);
    main->addWidget(general);
    main->addWidget(permissions);
    main->addWidget(m_footer);
    main->addWidget(about);
    // The layout imposes no size limits of its own: fixedWidth and fitToContent decide the
    // window's size.
    main->setSizeConstraint(QLayout::SetNoConstraint);
    setFixedWidth(fixedWidth);
    applyColours();
    fitToContent();
}

// The colours go into the labels' palettes, not this widget's, so setting them does not raise
// another PaletteChange here.
void PreferencesView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

// Set on the labels as fixed colours, so computed again from each new palette.
void PreferencesView::applyColours() {
    // Still null during the constructor's first showAccess.
    if (!m_footer)
        return;
    setTextColor(m_footer, secondaryTextColor(this));
    setTextColor(m_version, secondaryTextColor(this));
    setTextColor(m_accessStatus,
                 statusColor(m_accessGranted ? StatusTone::good : StatusTone::bad, palette()));
}

// The wrapped footer makes the height depend on the width, so it is asked for at fixedWidth.
// Invalidating first drops cached sizes, which could still count a button that was just hidden.
void PreferencesView::fitToContent() {
    layout()->invalidate();
    setFixedHeight(layout()->hasHeightForWidth() ? layout()->heightForWidth(fixedWidth)
                                                 : layout()->sizeHint().height());
}

// "2.1" and "45" give "2.1 (45)"; two empty strings give "1.0 (1)".
QString PreferencesView::versionText(const QString& shortVersion, const QString& build) {
    const QString shown = shortVersion.isEmpty() ? QStringLiteral("1.0") : shortVersion;
    const QString number = build.isEmpty() ? QStringLiteral("1") : build;
    return shown + QStringLiteral(" (") + number + QStringLiteral(")");
}

void PreferencesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Changes made elsewhere while the window was closed show up when it opens again.
    m_launchAtLogin.refreshStatus();
    m_checker.checkAccess();
}

void PreferencesView::showAccess(bool granted) {
    m_accessStatus->setText(granted ? tr("Granted") : tr("Not Granted"));
    // Must be set before applyColours, which picks green or red from it.
    m_accessGranted = granted;
    applyColours();
    m_openSettings->setVisible(!granted);
    if (layout())
        fitToContent();
}

} // namespace tovrin
