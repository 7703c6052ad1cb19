#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

namespace tovrin {

class AlertDialog;

// The "What's holding it?" disclosure under an alert: a toggle and a one-line title that both
// open and close an explanation below them. Collapsed it is 360 x 18; open, the explanation's
// height at 360 px plus 24. The alert it is set on grows and shrinks with it.
class WhatsHoldingItAccessory : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 360;
    static constexpr int collapsedHeight = 18;

    WhatsHoldingItAccessory(const QString& toggleTitle, const QString& detailText);

    QToolButton* toggle() const { return m_toggle; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* detail() const { return m_detail; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Does not keep the alert alive; once it is gone only this view resizes.
    QPointer<AlertDialog> owningAlert;

public slots:
    void toggleDetail();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int expandedHeight() const;
    void applyFontsAndColours();
    void placeChildren();

    QToolButton* m_toggle;
    QLabel* m_title;
    QLabel* m_detail;
    QString m_fullTitle;
};

} // namespace tovrin
