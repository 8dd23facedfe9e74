// The lamp button: the click cycle, the pressed look under the mouse, a disabled button,
// the double click, and what it paints (lamp corner and colour, caption).
#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <vector>

#include "gui/led.h"
#include "gui/led_button.h"
#include "gui_suite.h"
#include "render.h"

using sylvora::LedButton;
using sylvora::test::Render;

namespace {

// Builds a mouse event at a button-local position, with its global position from mapToGlobal, and
// delivers it at once through sendEvent. This lets a test compose raw sequences, such as a double
// click or a move with a button held, one event at a time; `changed` is the button that caused the
// event and `held` is the set still down after it.
void Send(LedButton& button, QEvent::Type type, QPoint pos, Qt::MouseButton changed,
          Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, QPointF(pos), QPointF(button.mapToGlobal(pos)), changed, held,
                      modifiers);
    QApplication::sendEvent(&button, &event);
}

void Press(LedButton& button, QPoint pos) {
    // A press: the left button both causes the event and is held afterwards.
    Send(button, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
}
void Release(LedButton& button, QPoint pos) {
    // A release: the left button causes the event and no button is held afterwards.
    Send(button, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
}
void Drag(LedButton& button, QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // A move changes no button but keeps the left one held, so the button sees it as a left drag;
    // `modifiers` lets a test make the drag not plain.
    Send(button, QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton, modifiers);
}

// The window's "Load" button.
void MakeLoadButton(LedButton& button) {
    // At 45 x 19 the face spans 2..42 x 2..16, which is where the lamp boxes in the corner test
    // come from.
    button.resize(45, 19);
    button.SetOnColour(QColor::fromRgb(sylvora::kColourGreen));
    button.SetCaption(QStringLiteral(" Load"));
}

// Counts pixels darker than mid lightness (below 128) inside `area` but outside `excluded`;
// QRect's right and bottom are inclusive, hence the `<=` bounds. The caption test uses it as a
// sign that text was drawn.
int DarkPixelsOutside(const QImage& image, const QRect& area, const QRect& excluded) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!excluded.contains(x, y) && image.pixelColor(x, y).lightness() < 128) {
                ++count;
            }
        }
    }
    return count;
}

}  // namespace

class LedButtonTest : public QObject {
    Q_OBJECT

  private slots:
    // The values a freshly built button reports before any setter or event.
    void StartsAsDesigned() {
        LedButton button;
        QCOMPARE(button.Position(), LedButton::LampCorner::TopLeft);
        QCOMPARE(button.State(), 0);
        QCOMPARE(button.OnColour(), QColor::fromRgb(sylvora::kColourLime));
        QCOMPARE(button.MidColour(), QColor::fromRgb(sylvora::kColourYellow));
        QCOMPARE(button.OffColour(), QColor::fromRgb(sylvora::kColourRed));
        QCOMPARE(button.FromBorder(), 3);
        QCOMPARE(button.LedRadius(), 8);
        QCOMPARE(button.Caption(), QStringLiteral("      "));
        QVERIFY(!button.IsDown());
    }

    // Three clicks from state 0: the handler sees 1, 2 and 0.
    void ClickMovesTheStateOnBeforeTheHandler() {
        LedButton button;
        MakeLoadButton(button);
        std::vector<int> seen;
        // The handler reads State() while Clicked is being emitted, so each recorded value shows
        // whether the state had already moved on when the signal fired.
        connect(&button, &LedButton::Clicked, [&] { seen.push_back(button.State()); });
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(20, 9));
        }
        QCOMPARE(seen, (std::vector<int>{1, 2, 0}));
    }

    void PressedLookFollowsAPlainLeftDrag() {
        LedButton button;
        MakeLoadButton(button);
        QSignalSpy clicks(&button, &LedButton::Clicked);
        Press(button, QPoint(20, 9));
        QVERIFY(button.IsDown());
        // x = 80 lies beyond the 45-pixel width, so the pressed look drops while the button is
        // still held.
        Drag(button, QPoint(80, 9));
        QVERIFY(!button.IsDown());
        Drag(button, QPoint(20, 9));
        QVERIFY(button.IsDown());
        // With Shift held the move is not a plain left drag, so IsDown keeps its last value even
        // outside.
        Drag(button, QPoint(80, 9), Qt::ShiftModifier);  // not a plain drag: no change
        QVERIFY(button.IsDown());
        // A plain drag outside clears the pressed look first, so the release that follows happens
        // with the button not down.
        Drag(button, QPoint(80, 9));
        Release(button, QPoint(80, 9));  // let go outside: no click
        QVERIFY(!button.IsDown());
        QCOMPARE(clicks.count(), 0);
        QCOMPARE(button.State(), 0);
    }

    void DisabledButtonTakesNoPressAndNoClick() {
        LedButton button;
        MakeLoadButton(button);
        // The checks below expect neither a press nor a full QTest click to reach the click path.
        button.setEnabled(false);
        QSignalSpy clicks(&button, &LedButton::Clicked);
        Press(button, QPoint(20, 9));
        QVERIFY(!button.IsDown());
        Release(button, QPoint(20, 9));
        QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(20, 9));
        QCOMPARE(clicks.count(), 0);
        QCOMPARE(button.State(), 0);
    }

    // The first click of a double click counts; the double click complements the state,
    // which then draws no lamp colour until the next click brings it back to 0.
    void DoubleClickComplementsTheState() {
        LedButton button;
        MakeLoadButton(button);
        QSignalSpy clicks(&button, &LedButton::Clicked);
        QSignalSpy doubleClicks(&button, &LedButton::DoubleClicked);
        const QPoint inside(20, 9);
        Press(button, inside);
        Release(button, inside);
        QCOMPARE(button.State(), 1);
        // The double-click event arrives with the left button held, as a second press would, so
        // the button shows as down until the release.
        Send(button, QEvent::MouseButtonDblClick, inside, Qt::LeftButton, Qt::LeftButton);
        QVERIFY(button.IsDown());
        Release(button, inside);
        // Worked number: the first click made the state 1, and its 8-bit complement is 255 - 1 =
        // 254.
        QCOMPARE(button.State(), 254);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(doubleClicks.count(), 1);
        const QPoint lampCentre = button.LampRect().center();
        // State 254 has no lamp colour, so the lamp centre shows the face colour Color().
        QCOMPARE(Render(button).pixelColor(lampCentre), button.Color());
        // One more click takes 254 back to 0, as the test comment above says.
        QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, inside);
        QCOMPARE(button.State(), 0);
    }

    // The lamp's box in each corner of a 45 x 19 button (face 2..42 x 2..16), 3 pixels
    // from the face edges and 8 across, and the colour painted at its centre.
    void PaintsTheLampInItsCorner_data() {
        QTest::addColumn<LedButton::LampCorner>("corner");
        QTest::addColumn<QRect>("lamp");
        // Worked number: left and top are 2 + 3 = 5, right is 42 - 3 - 8 + 1 = 32 and bottom is 16
        // - 3 - 8 + 1 = 6, giving boxes 8 pixels across.
        QTest::newRow("top left") << LedButton::LampCorner::TopLeft << QRect(5, 5, 8, 8);
        QTest::newRow("top right") << LedButton::LampCorner::TopRight << QRect(32, 5, 8, 8);
        QTest::newRow("bottom right") << LedButton::LampCorner::BottomRight << QRect(32, 6, 8, 8);
        QTest::newRow("bottom left") << LedButton::LampCorner::BottomLeft << QRect(5, 6, 8, 8);
    }
    void PaintsTheLampInItsCorner() {
        QFETCH(LedButton::LampCorner, corner);
        QFETCH(QRect, lamp);
        LedButton button;
        MakeLoadButton(button);
        // The caption is cleared so only the lamp is drawn; at state 0 its centre shows the off
        // colour.
        button.SetCaption(QString());
        button.SetPosition(corner);
        QCOMPARE(button.LampRect(), lamp);
        QCOMPARE(Render(button).pixelColor(lamp.center()), button.OffColour());
    }

    void PaintsTheStateColours_data() {
        QTest::addColumn<int>("state");
        // An invalid colour in a row means the face colour is expected, since only the button can
        // supply it.
        QTest::addColumn<QColor>("colour");  // invalid: the face colour
        QTest::newRow("0") << 0 << QColor::fromRgb(sylvora::kColourRed);
        QTest::newRow("1") << 1 << QColor::fromRgb(sylvora::kColourYellow);
        // State 2 is green because MakeLoadButton sets the on colour to green in place of the
        // default lime.
        QTest::newRow("2") << 2 << QColor::fromRgb(sylvora::kColourGreen);
        // State 3 has no colour of its own, so the lamp shows the face colour.
        QTest::newRow("3") << 3 << QColor();
    }
    void PaintsTheStateColours() {
        QFETCH(int, state);
        QFETCH(QColor, colour);
        LedButton button;
        MakeLoadButton(button);
        button.SetState(state);
        const QColor expected = colour.isValid() ? colour : button.Color();
        QCOMPARE(Render(button).pixelColor(button.LampRect().center()), expected);
    }

    // The caption is drawn in the face beside the lamp; an empty one leaves only the
    // face and the lamp.
    void DrawsTheCaptionOnlyWhenThereIsOne() {
        LedButton button;
        MakeLoadButton(button);
        // One pixel is added round the lamp so its outline is not counted as caption text.
        const QRect lampAndOutline = button.LampRect().adjusted(-1, -1, 1, 1);
        QVERIFY(DarkPixelsOutside(Render(button), button.FaceRect(), lampAndOutline) > 0);
        button.SetCaption(QString());
        QCOMPARE(DarkPixelsOutside(Render(button), button.FaceRect(), lampAndOutline), 0);
    }
};

SYLVORA_GUI_SUITE(LedButtonTest)

#include "led_button_test.moc"
