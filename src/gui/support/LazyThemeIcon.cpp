/*
 * Wraps a theme icon's name in an icon engine that postpones the theme lookup until Qt asks for
 * something that needs the real icon. Drawing, sizes and the null test all go through icon(),
 * which looks the name up once and keeps the result.
 */
#include "gui/support/LazyThemeIcon.h"

#include <QIconEngine>
#include <QPainter>

#include <optional>

namespace tovrin {

namespace {

class LazyThemeIconEngine final : public QIconEngine {
public:
    explicit LazyThemeIconEngine(QString name) : m_name(std::move(name)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    // Answered from the stored name, without a lookup, unlike isNull.
    QString iconName() override { return m_name; }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("tovrin-lazy-theme"); }
    // Copies the name only, so the clone does its own lookup when first used.
    QIconEngine* clone() const override { return new LazyThemeIconEngine(m_name); }

private:
    QIcon& icon() {
        // The optional tells "not looked up yet" from a null result, so a name the theme lacks is
        // not searched for again.
        if (!m_icon)
            m_icon = QIcon::fromTheme(m_name);
        return *m_icon;
    }

    QString m_name;
    std::optional<QIcon> m_icon;
};

} // namespace

// The QIcon takes ownership of the engine.
QIcon lazyThemeIcon(const QString& name) {
    return QIcon(new LazyThemeIconEngine(name));
}

QIcon entryIcon(const QString& nameOrPath) {
    if (nameOrPath.isEmpty())
        return {};
    return nameOrPath.startsWith(QLatin1Char('/')) ? QIcon(nameOrPath) : lazyThemeIcon(nameOrPath);
}

} // namespace tovrin
