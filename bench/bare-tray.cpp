// The lightest Qt tray program there is: an icon and a menu of 20 items. bench/goals compares
// Tovrin's tray start-up and memory with it.
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkCyan);
    QMenu menu;
    for (int i = 1; i <= 20; ++i)
        menu.addAction(QStringLiteral("Item %1").arg(i));
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.setContextMenu(&menu);
    tray.show();
    return app.exec();
}
