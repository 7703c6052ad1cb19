// The update feed, as downloaded.
#include "FuzzInput.h"
#include "system/UpdateService.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once, as the function runs for each input. Input without an item passes unchecked, and
    // so does an empty link; any other scheme than http or https traps, which the fuzzer reports
    // as a crash.
    static const QUrl base(QStringLiteral("https://example.org/feed/appcast.xml"));
    if (const auto item = tovrin::UpdateService::newestItem(tovrin::fuzz::bytes(data, size), base)) {
        // Only web addresses survive.
        for (const QUrl& url : {item->link, item->enclosureUrl})
            if (!url.isEmpty() && url.scheme() != QLatin1String("https") &&
                url.scheme() != QLatin1String("http"))
                __builtin_trap();
    }
    return 0;
}
