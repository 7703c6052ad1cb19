// A program with a window, as an editor is: it holds FILE open and closes when its window is asked
// to; with --unsaved it refuses, as an editor with unsaved changes asking "Save changes?" would.
// It says on standard output what it was asked.
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QWidget>

#include <cstdio>

namespace {

class Window : public QWidget {
public:
    explicit Window(bool unsaved) : m_unsaved(unsaved) { setWindowTitle(QStringLiteral("Editor")); }

protected:
    void closeEvent(QCloseEvent* event) override {
        std::puts(m_unsaved ? "asked to close: refused" : "asked to close: closing");
        std::fflush(stdout);
        if (m_unsaved)
            event->ignore();
        else
            event->accept();
    }

private:
    bool m_unsaved;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QFile held(arguments.value(1));
    if (!held.open(QIODevice::Append))
        return 2;
    Window window(arguments.contains(QStringLiteral("--unsaved")));
    window.resize(200, 100);
    window.show();
    return app.exec();
}
