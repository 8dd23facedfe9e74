// Every caption and value of the window fits its control, whole and unclipped, with
// the fonts of the machine it runs on and at any scale (ctest runs this suite also at
// 150 % and 200 %): labels, check boxes, radio buttons, push buttons, the values of the
// line edits and spin box, the lists, the page tabs and the group titles.
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui_suite.h"

using sylvora::MainWindow;
using sylvora::ScriptedDialogs;

namespace {

// Names a control in a problem line by its object name, or by its class name when the object name
// is empty, so each reported line points at one control.
QString Name(const QWidget& widget) {
    return widget.objectName().isEmpty() ? QString::fromLatin1(widget.metaObject()->className())
                                         : widget.objectName();
}

// The room a line edit gives its text, as it paints it.
QRect LineEditTextRoom(const QLineEdit& edit) {
    // Sets up the style option as the line edit would when painting, so the style returns the
    // rectangle the text is drawn into. The text margins and 2 pixels on each side are then taken
    // off that rectangle. For example, a 96-pixel-wide contents rectangle with zero text margins
    // leaves 92 pixels for the text.
    QStyleOptionFrame frame;
    frame.initFrom(&edit);
    frame.rect = edit.contentsRect();
    frame.lineWidth = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, &edit);
    const QMargins margins = edit.textMargins();
    constexpr int kInnerMargin = 2;  // what QLineEdit keeps clear either side of its text
    return edit.style()
        ->subElementRect(QStyle::SE_LineEditContents, &frame, &edit)
        .marginsRemoved(margins)
        .adjusted(kInnerMargin, 0, -kInnerMargin, 0);
}

// What does not fit on the widgets shown now, one line each.
QStringList TextThatDoesNotFit(const QWidget& window) {
    QStringList problems;
    // Width and height are checked separately. Text that is narrow enough but too tall still
    // fails: needing 80 x 16 with 100 x 14 available fails on height.
    const auto check = [&](const QWidget& widget, const QString& text, QSize needed, QSize room) {
        if (needed.width() > room.width() || needed.height() > room.height()) {
            problems.append(QStringLiteral("%1 \"%2\": needs %3 x %4, has %5 x %6")
                                .arg(Name(widget), text)
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(room.width())
                                .arg(room.height()));
        }
    };
    // findChildren walks all descendants, not only direct children. Hidden widgets are skipped, so
    // only the current page and the controls around it are checked, which is why the test calls
    // this once per page.
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisible()) {
            continue;
        }
        // Uses the widget's own metrics, so a control with its own font is measured in that font.
        const QFontMetrics metrics = widget->fontMetrics();
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            // Empty labels have nothing to clip, and wrapping labels take more lines instead of
            // clipping, so both are skipped.
            if (!label->text().isEmpty() && !label->wordWrap()) {
                check(*label, label->text(), label->sizeHint(), label->size());
            }
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
            // Measures only the current text, on one line, against the room the line edit paints
            // into.
            const QSize text(metrics.horizontalAdvance(edit->text()), metrics.height());
            check(*edit, edit->text(), text, LineEditTextRoom(*edit).size());
        } else if (qobject_cast<const QCheckBox*>(widget) != nullptr ||
                   qobject_cast<const QRadioButton*>(widget) != nullptr) {
            // The room beside the box or the circle, as the style lays it out.
            const auto* button = static_cast<const QAbstractButton*>(widget);
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            // The static_cast above holds because one of the two casts succeeded. This flag
            // chooses the contents sub-element for a check box or a radio button.
            const bool isCheckBox = qobject_cast<const QCheckBox*>(widget) != nullptr;
            const QRect room = button->style()->subElementRect(
                isCheckBox ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &option,
                button);
            const QSize text(metrics.horizontalAdvance(button->text()), metrics.height());
            check(*button, button->text(), text, room.size());
        } else if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
            // For push buttons, the style's button margin is added to the text width, and the sum
            // is compared with the whole button.
            const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin);
            const QSize text(metrics.horizontalAdvance(button->text()) + margin, metrics.height());
            check(*button, button->text(), text, button->size());
        } else if (const auto* list = qobject_cast<const QComboBox*>(widget)) {
            // Combo boxes compare their size hint with their actual size, and the report names the
            // current text.
            check(*list, list->currentText(), list->sizeHint(), list->size());
        } else if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
            // Each visible tab is checked against its own tab rectangle; hidden tabs are passed
            // over.
            for (int i = 0; i < tabs->count(); ++i) {
                if (tabs->isTabVisible(i)) {
                    const QSize text(metrics.horizontalAdvance(tabs->tabText(i)), metrics.height());
                    check(*tabs, tabs->tabText(i), text, tabs->tabRect(i).size());
                }
            }
        } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
            // The group title is measured as one line against the whole group box.
            const QSize text(metrics.horizontalAdvance(group->title()), metrics.height());
            check(*group, group->title(), text, group->size());
        }
    }
    return problems;
}

}  // namespace

class TextFitsTest : public QObject {
    Q_OBJECT

  private slots:
    // Each visible page is made current in turn so that its controls count as visible. Duplicate
    // lines are dropped, so a control shown on every page is reported only once.
    void EveryPageShowsItsTextWhole() {
        ScriptedDialogs dialogs;
        MainWindow window(dialogs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* pages = window.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
        QVERIFY(pages != nullptr);
        QStringList problems;
        for (int page = 0; page < pages->count(); ++page) {
            if (!pages->isTabVisible(page)) {
                continue;
            }
            pages->setCurrentIndex(page);
            for (const QString& problem : TextThatDoesNotFit(window)) {
                if (!problems.contains(problem)) {
                    problems.append(problem);
                }
            }
        }
        // The device pixel ratio leads the failure message, so a failure at one scale can be told
        // apart from one at another.
        QVERIFY2(problems.isEmpty(),
                 qPrintable(QStringLiteral("at scale %1:\n  ").arg(window.devicePixelRatio()) +
                            problems.join(QStringLiteral("\n  "))));
    }
};

SYLVORA_GUI_SUITE(TextFitsTest)
#include "text_fits_test.moc"
