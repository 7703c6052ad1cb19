#pragma once

#include <QCoroTask>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QPushButton;

namespace tovrin {

class PermissionChecker;
class Desktop;

// The first-run window: why holder detection needs access, the three steps to grant it, a way to
// the help page and a re-check. Once a check finds access, a confirmation and "Get Started" appear.
// The checker and the desktop must outlive the view.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 420;

    OnboardingView(PermissionChecker& checker, Desktop& desktop, QWidget* parent = nullptr);

    QLabel* introductionLabel() const { return m_introduction; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* explanationLabel() const { return m_explanation; }
    QList<QLabel*> stepLabels() const { return m_steps; }
    QPushButton* setUpButton() const { return m_setUp; }
    QPushButton* checkAgainButton() const { return m_checkAgain; }
    QWidget* grantedRow() const { return m_granted; }
    QLabel* grantedLabel() const { return m_grantedText; }
    QPushButton* getStartedButton() const { return m_getStarted; }
    bool buttonsSideBySide() const;

    // Re-checks and closes the window when access is now granted.
    QCoro::Task<> checkAgain();

protected:
    void changeEvent(QEvent* event) override;

private:
    void showGranted(bool granted);
    void applyColours();
    void fitToContent();

    PermissionChecker& m_checker;
    Desktop& m_desktop;
    QLabel* m_introduction = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_explanation = nullptr;
    QList<QLabel*> m_steps;
    QWidget* m_stepsBox = nullptr;
    QBoxLayout* m_buttons = nullptr;
    QPushButton* m_setUp = nullptr;
    QPushButton* m_checkAgain = nullptr;
    QWidget* m_granted = nullptr;
    QLabel* m_checkmark = nullptr;
    QLabel* m_grantedText = nullptr;
    QPushButton* m_getStarted = nullptr;
};

} // namespace tovrin
