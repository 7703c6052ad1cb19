/*
 * Appends each request to a list or counter; the test chooses only what openUrl() answers.
 */
#include "FakeDesktop.h"

namespace tovrin::test {

bool FakeDesktop::openUrl(const QUrl& url) {
    m_openedUrls.append(url.toString());
    return opensUrls;
}

bool FakeDesktop::revealFiles(const QStringList& paths) {
    m_revealed.append(paths);
    return true;
}

void FakeDesktop::activateApplication() {
    ++m_activations;
}

} // namespace tovrin::test
