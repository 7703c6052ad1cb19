#include "gui/app/DrivesWindow.h"

#include "app/TovrinApp.h"
#include "gui/menu/MenuTree.h"
#include "gui/support/LazyThemeIcon.h"
#include "gui/support/WidgetStyle.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace tovrin {

DrivesWindow::DrivesWindow(TovrinApp& app, QWidget* parent)
    : QWidget(parent, Qt::Window), m_app(app), m_tree(new MenuTree(this, entryIcon)),
      m_hint(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Tovrin"));
    setAccessibleName(tr("Tovrin: external volumes"));
    m_hint->setWordWrap(true);
    m_hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_hint->setVisible(false);
    m_tree->setAccessibleName(tr("External volumes and what holds them"));
    m_tree->setAccessibleDescription(tr("Press Enter or double-click to run a command."));
    m_help = new QLabel(tr("Press Enter or double-click to run a command."), this);
    m_help->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_close = buttons->button(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);
    connect(new QShortcut(QKeySequence::Cancel, this), &QShortcut::activated, this, &QWidget::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_hint);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_help);
    layout->addWidget(buttons);
    resize(440, 420);
    applyColours();

    // Changes come in bursts: one drawing per turn of the loop.
    m_drawTimer.setSingleShot(true);
    m_drawTimer.setInterval(0);
    connect(&m_drawTimer, &QTimer::timeout, this, &DrivesWindow::draw);
    connect(&m_app, &TovrinApp::stateChanged, this, [this] {
        if (m_open)
            m_drawTimer.start();
    });
}

DrivesWindow::~DrivesWindow() {
    if (m_open)
        m_app.viewClosed();
}

QString DrivesWindow::trayHintText(const QString& desktop) {
    if (desktop.split(QLatin1Char(':')).contains(QLatin1String("GNOME"), Qt::CaseInsensitive))
        return tr("GNOME shows no tray icons by itself, so Tovrin's menu is in this window. For its icon "
                  "in the top bar, install and turn on the AppIndicator extension (the package "
                  "gnome-shell-extension-appindicator), then log in again.");
    return tr("This desktop shows no tray icons, so Tovrin's menu is in this window. For its icon, add a "
              "tray (status notifier) to the panel.");
}

void DrivesWindow::setTrayMissing(bool missing) {
    if (missing)
        m_hint->setText(trayHintText(qEnvironmentVariable("XDG_CURRENT_DESKTOP")));
    m_hint->setVisible(missing);
}

void DrivesWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_open)
        return;
    m_open = true;
    draw();
    m_app.viewOpened();
    m_app.menuWillOpen();
}

void DrivesWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!m_open)
        return;
    m_open = false;
    m_drawTimer.stop();
    m_app.viewClosed();
}

void DrivesWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

// From this window's palette: its children take the new palette only after it. (Not a disabled
// label for the help: the light Fusion palette's disabled text reads at 1.6:1.)
void DrivesWindow::applyColours() {
    setTextColor(m_help, secondaryTextColor(this));
    if (m_close)
        m_close->setIcon(closeMark(palette().color(QPalette::ButtonText), m_close->iconSize().height(),
                                   devicePixelRatioF()));
}

void DrivesWindow::draw() {
    m_drawTimer.stop();
    m_tree->setEntries(m_app.menu());
}

} // namespace tovrin
