/*
 * Lists mounted and ejected volumes in a tree and lets the buttons and menus act on the chosen
 * row. Change signals only start a zero timer while the window is shown; draw() then turns the
 * current state into Row values, rebuilds the tree if its text differs, and refreshes the buttons.
 * Tree items hold a row's key, not a pointer to it, and the handlers look the Row up in m_rows by
 * that key, so a redraw in between leaves nothing dangling. m_shown pairs viewOpened() with
 * viewClosed() across showing, hiding and destruction.
 */
#include "gui/app/DrivesWindow.h"

#include "app/TovrinApp.h"
#include "gui/menu/MenuRenderer.h"
#include "gui/support/LazyThemeIcon.h"
#include "gui/support/WidgetStyle.h"
#include "menu/ProcessMenuItem.h"
#include "menu/VolumeMenuItem.h"
#include "support/PathCodec.h"
#include "support/TextFill.h"

#include <QAccessible>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tovrin {

namespace {

// Column 0 of an item holds the key of its Row under this role. A holder's child item carries the
// key of its volume, so with a holder selected the buttons act on that volume.
constexpr int kKeyRole = Qt::UserRole;
const QString kVolumeIcon = QStringLiteral("drive-removable-media");

// The text is looked up in VolumeMenuItem's translation context; calling this class's own tr()
// instead would need a separate translation.
QString spokenState(const QString& name, const QString& state) {
    return VolumeMenuItem::tr("%1, %2", "a volume's name and its state in words").arg(name, state);
}

} // namespace

DrivesWindow::DrivesWindow(TovrinApp& app, EjectedDrives& ejected, QWidget* parent)
    : QWidget(parent, Qt::Window), m_app(app), m_ejected(ejected), m_menuBar(new QMenuBar(this)),
      m_commands(m_menuBar->addMenu(tr("&Tovrin"))), m_hint(new QLabel(this)), m_list(new QTreeWidget(this)),
      m_details(new QLabel(this)), m_eject(new QPushButton(tr("&Eject"), this)),
      m_open(new QPushButton(tr("&Open"), this)), m_powerOff(new QPushButton(tr("&Power Off"), this)) {
    setWindowTitle(QStringLiteral("Tovrin"));
    setAccessibleName(tr("Tovrin: external volumes"));
    m_hint->setWordWrap(true);
    m_hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_hint->setVisible(false);

    m_list->setColumnCount(2);
    m_list->setHeaderLabels({tr("Volume"), tr("State")});
    m_list->setAccessibleName(tr("External volumes and what holds them"));
    m_list->setRootIsDecorated(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A double click opens the volume; it must not fold its holders away too.
    m_list->setExpandsOnDoubleClick(false);
    m_list->header()->setStretchLastSection(true);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &DrivesWindow::updateButtons);
    // Enter and a double click open the volume: nothing there ejects or powers off.
    connect(m_list, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        // openSelected() goes by the selection, not by the item passed in, so an activated item
        // that is not selected is ignored rather than opening some other volume.
        if (item && item->isSelected())
            openSelected();
    });
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QTreeWidget::customContextMenuRequested, this, &DrivesWindow::showHolderMenu);
    // A rebuild replaces the tree items, so what the user folded is remembered by key; fill()
    // reads the set to fold the new items the same way.
    connect(m_list, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem* item) { m_closed.insert(item->data(0, kKeyRole).toString()); });
    connect(m_list, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { m_closed.remove(item->data(0, kKeyRole).toString()); });

    m_details->setWordWrap(true);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connect(m_eject, &QPushButton::clicked, this, &DrivesWindow::ejectSelected);
    connect(m_open, &QPushButton::clicked, this, &DrivesWindow::openSelected);
    connect(m_powerOff, &QPushButton::clicked, this, &DrivesWindow::powerOffSelected);
    for (QPushButton* button : {m_eject, m_open, m_powerOff})
        button->setAutoDefault(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_close = buttons->button(QDialogButtonBox::Close);
    // Qt's own word would stay English: its catalogs are not installed with Tovrin.
    m_close->setText(tr("Close"));
    m_close->setAutoDefault(false);
    // Close has the reject role in a button box, so pressing it arrives as rejected().
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);
    connect(new QShortcut(QKeySequence::Cancel, this), &QShortcut::activated, this, &QWidget::close);

    m_ejectChoices = new QMenu(m_eject);
    m_holderMenu = new QMenu(m_list);

    auto* row = new QHBoxLayout;
    row->addWidget(m_eject);
    row->addWidget(m_open);
    row->addWidget(m_powerOff);
    row->addStretch(1);
    row->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(m_menuBar);
    layout->addWidget(m_hint);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_details);
    layout->addLayout(row);
    setTabOrder(m_list, m_eject);
    setTabOrder(m_eject, m_open);
    setTabOrder(m_open, m_powerOff);
    setTabOrder(m_powerOff, m_close);
    resize(560, 400);
    applyColours();
    updateButtons();

    // Changes come in bursts: one drawing per turn of the loop.
    m_drawTimer.setSingleShot(true);
    m_drawTimer.setInterval(0);
    connect(&m_drawTimer, &QTimer::timeout, this, &DrivesWindow::draw);
    const auto redraw = [this] {
        // Changes while the window is hidden are dropped here without loss, because showEvent()
        // draws from the current state.
        if (m_shown)
            m_drawTimer.start();
    };
    connect(&m_app, &TovrinApp::stateChanged, this, redraw);
    connect(&m_ejected, &EjectedDrives::changed, this, redraw);
}

DrivesWindow::~DrivesWindow() {
    // Once the base destructor runs, this class's hideEvent() can no longer be called, so a window
    // destroyed while shown reports its closing here. After a normal hide m_shown is false and
    // nothing is reported twice.
    if (m_shown)
        m_app.viewClosed();
}

QString DrivesWindow::trayHintText(const QString& desktop) {
    // The variable is a colon-separated list and whole names are compared without regard to case:
    // "ubuntu:GNOME" splits into "ubuntu" and "GNOME" and matches, while "GNOME-Classic" alone
    // does not.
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
    // A second show event with no hide in between must not count as another opened view, or one
    // viewClosed() would not balance it.
    if (m_shown)
        return;
    // Set before the calls into the app below, so that a stateChanged raised during them already
    // starts the draw timer.
    m_shown = true;
    // Drawn directly rather than through the timer, since the selection below needs the items to
    // exist. The "No external volumes" item has no flags, so the selectable test passes it over.
    draw();
    // Opened, the first volume is the one the buttons act on: a click or the arrows choose another.
    if (m_list->selectedItems().isEmpty() && m_list->topLevelItemCount() > 0 &&
        (m_list->topLevelItem(0)->flags() & Qt::ItemIsSelectable))
        m_list->setCurrentItem(m_list->topLevelItem(0));
    m_app.viewOpened();
    m_app.menuWillOpen();
}

void DrivesWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!m_shown)
        return;
    m_shown = false;
    // A pending drawing would only fill a hidden window; the next showEvent() draws anyway.
    m_drawTimer.stop();
    m_app.viewClosed();
}

void DrivesWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

// From this window's palette: its children take the new palette only after it. (Not a disabled
// label for the details: the light Fusion palette's disabled text reads at 1.6:1.)
void DrivesWindow::applyColours() {
    setTextColor(m_details, secondaryTextColor(this));
    if (m_close)
        m_close->setIcon(closeMark(palette().color(QPalette::ButtonText), m_close->iconSize().height(),
                                   devicePixelRatioF()));
}

// Gathers what a mounted volume's row shows and the commands its button and holder menus run. The
// commands come from the app's menu entry for the volume; the holders come from the volume itself
// and are matched to that entry's children.
DrivesWindow::Row DrivesWindow::mountedRow(const Volume& volume) {
    Row row;
    // Another disk mounted at the same path is another row.
    row.key = QStringLiteral("volume %1 %2").arg(volume.path).arg(volume.device);
    row.mounted = volume;
    const MenuEntry entry = m_app.volumeRow(volume);
    const VolumeMenuItem::FlowState state = m_app.flowState(volume);
    // An entry that is itself a command goes in first, then its command children in menu order.
    // The count decides what the Eject button does: a sole command is run at once, several are
    // offered in a popup.
    if (entry.kind == MenuEntry::Kind::command)
        row.ejectCommands = {entry};
    for (const MenuEntry& child : entry.children)
        if (child.kind == MenuEntry::Kind::command)
            row.ejectCommands.append(child);
    row.state = VolumeMenuItem::statusDot(volume, state, false) + QLatin1Char(' ') +
                VolumeMenuItem::statusText(volume, state);
    row.spoken = VolumeMenuItem::accessibleName(volume, state);
    // Holders left out of the list are counted too: 3 listed and 2 omitted are spoken as 5
    // programs.
    if (const int holders = int(volume.blockingProcesses.size()) + volume.omittedHolders; holders > 0)
        row.spoken = tr("%1, used by %n program(s)", nullptr, holders).arg(row.spoken);
    row.details = tr("Mounted at %1").arg(displayPath(volume.path));
    row.powerOffHint = tr("Eject it first: a drive is powered off once all its volumes are ejected.");

    // holders and holderMenus grow in step here, so a process has the same index in both. The rows
    // added to holders after this loop have no menu; they must stay behind the processes, or
    // showHolderMenu() would open the wrong program's commands.
    for (const BlockingProcess& process : volume.blockingProcesses) {
        row.holders.append(
            {ProcessMenuItem::title(process), ProcessMenuItem::fileText(process, volume.path), process.icon});
        // Pid and start time together identify the process, so a pid used again by another program
        // does not match: pid 812 with start time 4500 gives "process 812 4500". The format has to
        // equal the target of the menu entry. When no child matches, an empty entry is stored to
        // keep the indexes aligned.
        const QString target = QStringLiteral("process %1 %2").arg(process.pid).arg(process.startTime);
        const auto menu = std::find_if(entry.children.cbegin(), entry.children.cend(),
                                       [&target](const MenuEntry& child) { return child.target == target; });
        row.holderMenus.append(menu == entry.children.cend() ? MenuEntry{} : *menu);
    }
    if (std::any_of(row.holderMenus.cbegin(), row.holderMenus.cend(),
                    [](const MenuEntry& menu) { return !menu.children.isEmpty(); }))
        row.details += QLatin1Char('\n') + tr("A program's commands are on its row's menu (right click).");
    if (volume.omittedHolders > 0)
        row.holders.append({VolumeMenuItem::tr("...and %n more", nullptr, volume.omittedHolders), {}, {}});
    // The backup gets a row of its own only while no blocking process is listed.
    if (volume.blockingProcesses.isEmpty() && !volume.unseenBackupProgram.isEmpty())
        row.holders.append({withBackupProgram(VolumeMenuItem::tr("Time Machine backup in progress"),
                                              volume.backupProgramName()),
                            {},
                            {}});
    for (const KernelHold& hold : volume.kernelHolds) {
        // A hold with no release command still gets its row, with the second column empty.
        const QString release = hold.releaseCommand();
        row.holders.append({displayPath(hold.description()),
                            release.isEmpty()
                                ? QString()
                                : VolumeMenuItem::tr("Release it with: %1").arg(displayPath(release)),
                            {}});
    }
    // This comes after all other holders are added because it depends on whether there are any. An
    // incomplete check that found nothing is shown as a failed check, with the note in the second
    // column; one that found something only warns that others may be hidden. A volume not checked
    // yet gets neither row.
    if (volume.holdersChecked && !volume.holdersComplete && row.holders.isEmpty())
        row.holders.append({VolumeMenuItem::tr("Could not check what holds it:"), volume.holdersNote, {}});
    else if (volume.holdersChecked && !volume.holdersComplete)
        row.holders.append({VolumeMenuItem::tr("Others may be hidden: %1").arg(volume.holdersNote), {}, {}});
    return row;
}

DrivesWindow::Row DrivesWindow::ejectedRow(const EjectedDrives::Entry& entry) const {
    const DriveOfDevice& drive = entry.drive;
    Row row;
    // The key has another prefix than a mounted row's and leaves out the path, so a volume's key
    // changes when it is ejected. fill() bridges that change to keep the volume selected.
    row.key = QStringLiteral("ejected %1").arg(entry.volume.device);
    row.ejected = entry;
    row.canPowerOff = drive.readyToPowerOff() && !entry.poweringOff;
    // The first case that holds wins. A running power-off hides an earlier failure, and a failure
    // hides that the drive is ready, though canPowerOff stays true then and the button can be
    // pressed again. In the count of other volumes, this volume's own file system is taken off
    // while it is still reported as mounted: 3 mounted with deviceMounted set leaves 2 others,
    // while 1 leaves 0 and the plain "Ejected".
    if (entry.poweringOff)
        row.state = tr("Powering off…");
    else if (entry.failure && entry.failure->kind == PowerOffOutcome::Kind::refused)
        row.state = tr("Ejected, not powered off");
    else if (entry.failure)
        row.state = tr("Ejected; whether the drive is off is not known");
    else if (drive.readyToPowerOff())
        row.state = tr("Ejected, can be powered off");
    // udisks may not have learnt yet that its own file system is gone.
    else if (const int others = drive.mountedFileSystems - (drive.deviceMounted ? 1 : 0);
             drive.kind == DriveOfDevice::Kind::drive && others > 0)
        row.state = tr("Ejected; %n other volume(s) of its drive still mounted", nullptr, others);
    else
        row.state = tr("Ejected");
    row.spoken = spokenState(entry.volume.name, row.state);

    QStringList details;
    if (!drive.name.isEmpty())
        details.append(tr("On the drive %1").arg(drive.name));
    if (entry.failure && !entry.failure->message.isEmpty())
        details.append(entry.failure->message);
    // The hint is used only while canPowerOff is false: below as part of the details, and in
    // updateButtons() as the tooltip of the disabled button. As with the state, a running
    // power-off comes before the other reasons.
    if (entry.poweringOff)
        row.powerOffHint = tr("The drive is being powered off.");
    else if (drive.kind == DriveOfDevice::Kind::unknown)
        row.powerOffHint = tr("Whether the drive can be powered off is not known: %1").arg(drive.problem);
    else if (drive.mountedFileSystems > 0)
        row.powerOffHint = tr("Eject the drive's other volumes first.");
    else if (!drive.canPowerOff)
        row.powerOffHint = tr("This drive cannot be powered off. It can be unplugged.");
    if (!row.canPowerOff)
        details.append(row.powerOffHint);
    row.details = details.join(QLatin1Char('\n'));
    return row;
}

void DrivesWindow::draw() {
    // showEvent() calls this directly, so a drawing that is still pending is dropped: this one
    // covers it.
    m_drawTimer.stop();
    const QList<MenuEntry> commands = m_app.commands();
    // The menu is rendered again only when its description changes. A difference in the commands
    // that describe() does not put into its text will not reach the menu.
    if (QString drawn = MenuEntry::describe(commands); drawn != m_commandsDrawn) {
        m_commandsDrawn = std::move(drawn);
        MenuRenderer::render(m_commands, commands, entryIcon, QAccessible::isActive(), true);
    }

    QList<Row> rows;
    const QList<Volume>& volumes = m_app.volumes();
    for (const Volume& volume : volumes)
        rows.append(mountedRow(volume));
    for (const EjectedDrives::Entry& entry : m_ejected.entries()) {
        // An ejected entry is left out once its device is mounted again, so a device is not listed
        // as mounted and as ejected at the same time.
        const bool mountedAgain = std::any_of(volumes.cbegin(), volumes.cend(), [&](const Volume& volume) {
            return volume.device == entry.volume.device;
        });
        if (!mountedAgain)
            rows.append(ejectedRow(entry));
    }
    // Stored even if the tree stays as it is, because the rows also carry commands, menus and
    // details that the comparison below does not cover. Pointers obtained from selectedRow() end
    // here.
    m_rows = rows;

    // The text of everything the tree shows, compared with that of the last drawing so that an
    // unchanged tree keeps its items and scroll position. Anything new that fill() puts into the
    // tree must be added here as well, or a change in it alone will not be drawn.
    QString drawn;
    for (const Row& row : std::as_const(rows)) {
        drawn += row.key + QLatin1Char('\t') + (row.mounted ? row.mounted->name : row.ejected->volume.name) +
                 QLatin1Char('\t') + row.state + QLatin1Char('\t') + row.spoken + QLatin1Char('\n');
        for (const QStringList& holder : row.holders)
            drawn += QLatin1Char('\t') + holder.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    if (drawn != m_drawn) {
        m_drawn = std::move(drawn);
        fill(rows);
    }
    // Needed after every drawing: commands can change while the tree's text does not, and fill()
    // blocks the selection signal that would otherwise lead here.
    updateButtons();
}

void DrivesWindow::fill(const QList<Row>& rows) {
    // The selection is read before clear() takes the items away. Since a holder carries its
    // volume's key, a chosen holder comes back as its volume's row being chosen.
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    const QString current = selected.isEmpty() ? QString() : selected.first()->data(0, kKeyRole).toString();
    const QSet<QString> closed = m_closed; // taking the old items away must not change it
    // While signals are blocked, removing and expanding items cannot reach the handlers that edit
    // m_closed, and updateButtons() is not run against a half-filled tree.
    m_list->blockSignals(true);
    m_list->clear();
    if (rows.isEmpty()) {
        auto* none = new QTreeWidgetItem(
            m_list, {QCoreApplication::translate("VolumeMenuView", "No external volumes"), QString()});
        none->setFlags(Qt::NoItemFlags);
    }
    QTreeWidgetItem* keep = nullptr;
    QTreeWidgetItem* ejectedNow = nullptr; // the chosen volume's row once it is ejected
    for (const Row& row : rows) {
        // A row has either mounted or ejected set, never both, so the other one can be read
        // without a check when mounted is empty.
        const QString name = row.mounted ? row.mounted->name : row.ejected->volume.name;
        auto* item = new QTreeWidgetItem(m_list, {name, row.state});
        item->setIcon(0, lazyThemeIcon(kVolumeIcon));
        item->setData(0, kKeyRole, row.key);
        // Both columns get the full phrase, so a screen reader says the name and the state
        // whichever cell it is on.
        item->setData(0, Qt::AccessibleTextRole, row.spoken);
        item->setData(1, Qt::AccessibleTextRole, row.spoken);
        item->setToolTip(0, name);
        item->setToolTip(1, row.state);
        for (const QStringList& holder : row.holders) {
            // A holder is a list of its title, its detail and an icon name, in that order; value()
            // gives an empty string where one is missing.
            auto* child = new QTreeWidgetItem(item, {holder.value(0), holder.value(1)});
            child->setData(0, kKeyRole, row.key);
            child->setToolTip(0, holder.value(0));
            child->setToolTip(1, holder.value(1));
            const QString spoken = holder.value(1).isEmpty()
                                       ? holder.value(0)
                                       : holder.value(0) + QStringLiteral(", ") + holder.value(1);
            child->setData(0, Qt::AccessibleTextRole, spoken);
            if (!holder.value(2).isEmpty())
                child->setIcon(0, entryIcon(holder.value(2)));
        }
        // Rows start open: only a key the user folded stays closed.
        item->setExpanded(!closed.contains(row.key));
        if (row.key == current)
            keep = item;
        // Rebuilds the key the volume had while it was mounted and compares it with the old
        // selection. The format has to stay the same as in mountedRow(), or the selection is lost
        // at the moment of ejecting and Power Off has no row to act on.
        if (row.ejected &&
            current ==
                QStringLiteral("volume %1 %2").arg(row.ejected->volume.path).arg(row.ejected->volume.device))
            ejectedNow = item;
    }
    // Keys of rows no longer listed stay in the set, so a volume that returns with the same path
    // and device is folded again.
    m_closed = closed;
    // The names as wide as they need, but for a long one: the states must show too.
    m_list->resizeColumnToContents(0);
    // In a viewport 540 wide, a name column that needs 400 is cut to 270, and one that needs 120
    // keeps its 120.
    m_list->setColumnWidth(0, std::min(m_list->columnWidth(0), m_list->viewport()->width() / 2));
    // The volume chosen stays chosen while it is listed, ejected too (for Power Off); never another
    // in its place, so that a second press of Eject cannot reach a volume nobody chose.
    if (keep || ejectedNow)
        m_list->setCurrentItem(keep ? keep : ejectedNow);
    m_list->blockSignals(false);
}

// The pointer leads into m_rows and is good only until the next draw() replaces that list, so
// callers use it at once and do not store it. It is null when nothing is selected or the key has
// no row.
const DrivesWindow::Row* DrivesWindow::selectedRow() const {
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    const QString key = selected.first()->data(0, kKeyRole).toString();
    const auto row = std::find_if(m_rows.cbegin(), m_rows.cend(),
                                  [&key](const Row& candidate) { return candidate.key == key; });
    return row == m_rows.cend() ? nullptr : &*row;
}

// Brings the buttons and the details in line with the selected row; without one, or with an
// ejected one, Eject has no commands and is disabled. A command's title is escaped for the button:
// "Unlock & Eject" becomes "&Unlock && Eject", where the first ampersand makes U the shortcut and
// the doubled one shows as a single character.
void DrivesWindow::updateButtons() {
    const Row* row = selectedRow();
    const QList<MenuEntry> commands = row && row->mounted ? row->ejectCommands : QList<MenuEntry>{};
    // One command that can run is enough to enable the button, even if others in its popup cannot.
    m_eject->setEnabled(std::any_of(commands.cbegin(), commands.cend(), [](const MenuEntry& command) {
        return command.enabled && command.action;
    }));
    // The one way off a section offers says what it does ("Unlock & Eject"); a plain volume's row
    // is the eject itself.
    if (commands.size() == 1 && !commands.first().target.startsWith(QLatin1String("volume ")))
        m_eject->setText(QLatin1Char('&') +
                         QString(commands.first().title).replace(QLatin1Char('&'), QStringLiteral("&&")));
    else if (commands.size() > 1)
        m_eject->setText(tr("&Eject") + QStringLiteral(" \u25BE"));
    else
        m_eject->setText(tr("&Eject"));
    m_open->setEnabled(row && row->mounted);
    m_powerOff->setEnabled(row && row->canPowerOff);
    m_powerOff->setToolTip(row && !row->canPowerOff ? row->powerOffHint : QString());
    m_details->setText(row ? row->details
                           : tr("Choose a volume to eject it, open it or power its drive off."));
}

void DrivesWindow::ejectSelected() {
    const Row* row = selectedRow();
    if (!row || !row->mounted || row->ejectCommands.isEmpty())
        return;
    if (row->ejectCommands.size() > 1) {
        // Not exec(): the flows go on while it is open.
        MenuRenderer::render(m_ejectChoices, row->ejectCommands, entryIcon);
        m_ejectChoices->popup(m_eject->mapToGlobal(QPoint(0, m_eject->height())));
        return;
    }
    // The reference leads into m_rows. A state change signalled by the action only starts the draw
    // timer, so the signal itself does not replace the rows during the call.
    const MenuEntry& command = row->ejectCommands.first();
    if (command.enabled && command.action)
        command.action();
}

void DrivesWindow::showHolderMenu(const QPoint& position) {
    // A position over no item, as a request from the keyboard may give, falls back to the current
    // item. A volume's own row has no parent and gets no menu.
    QTreeWidgetItem* item = m_list->itemAt(position);
    if (!item)
        item = m_list->currentItem();
    if (!item || !item->parent())
        return;
    const QString key = item->data(0, kKeyRole).toString();
    const auto row =
        std::find_if(m_rows.cbegin(), m_rows.cend(), [&key](const Row& r) { return r.key == key; });
    // The child's place under its volume is its index in holders, and for a process also in
    // holderMenus. With two processes and one kernel hold, the hold is child 2 while holderMenus
    // has size 2, so no menu opens for it.
    const int index = item->parent()->indexOfChild(item);
    if (row == m_rows.cend() || index < 0 || index >= row->holderMenus.size() ||
        row->holderMenus.at(index).children.isEmpty())
        return;
    MenuRenderer::render(m_holderMenu, row->holderMenus.at(index).children, entryIcon);
    // Placed below the item rather than at the pointer, so a request from the keyboard opens it in
    // the right spot too.
    m_holderMenu->popup(m_list->viewport()->mapToGlobal(m_list->visualItemRect(item).bottomLeft()));
}

void DrivesWindow::openSelected() {
    const Row* row = selectedRow();
    if (row && row->mounted)
        m_app.open(*row->mounted);
}

void DrivesWindow::powerOffSelected() {
    const Row* row = selectedRow();
    // The request names the drive by its id, not the ejected volume, since the power-off concerns
    // the whole drive.
    if (row && row->ejected && row->canPowerOff)
        m_ejected.powerOff(row->ejected->drive.id);
}

} // namespace tovrin
