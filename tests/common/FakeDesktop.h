#pragma once

#include "platform/Desktop.h"

#include <QStringList>

namespace tovrin::test {

// A desktop that records what it was asked.
class FakeDesktop : public Desktop {
    Q_OBJECT
public:
    bool openUrl(const QUrl& url) override;
    bool revealFiles(const QStringList& paths) override;
    void activateApplication() override;

    // Whether an opener takes the addresses asked for (each is recorded either way).
    bool opensUrls = true;
    QStringList openedUrls() const { return m_openedUrls; }
    QStringList revealedFiles() const { return m_revealed; }
    int activations() const { return m_activations; }

private:
    QStringList m_openedUrls;
    QStringList m_revealed;
    int m_activations = 0;
};

} // namespace tovrin::test
