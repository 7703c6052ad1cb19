// A program with a window, as an editor is: it holds FILE open and closes when its window is asked
// to; with --unsaved it refuses, as an editor with unsaved changes asking "Save changes?" would.
// It says on standard output what it was asked.
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <cstdio>

namespace {

class Window : public QWidget {
public:
    Window(const QString& file, bool unsaved) : m_file(QFileInfo(file).fileName()), m_unsaved(unsaved) {
        setWindowTitle(QStringLiteral("%1 - Editor").arg(m_file));
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        std::puts(m_unsaved ? "asked to close: refused" : "asked to close: closing");
        std::fflush(stdout);
        if (!m_unsaved) {
            event->accept();
            return;
        }
        event->ignore();
        // What an editor does: ask, and stay open until answered.
        if (!m_question) {
            m_question =
                new QMessageBox(QMessageBox::Warning, QStringLiteral("Editor"),
                                QStringLiteral("Save changes to \u201c%1\u201d before closing?").arg(m_file),
                                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
            m_question->setWindowModality(Qt::WindowModal);
        }
        m_question->open();
    }

private:
    QString m_file;
    bool m_unsaved;
    QPointer<QMessageBox> m_question;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QFile held(arguments.value(1));
    if (!held.open(QIODevice::Append))
        return 2;
    Window window(arguments.value(1), arguments.contains(QStringLiteral("--unsaved")));
    window.resize(200, 100);
    window.show();
    return app.exec();
}
