// The connection lamp: start state, colours per state, where the lamp and its caption
// go, the 3D frame of a rectangular lamp, growth with the lamp size, the change signal
// and blinking.
#include <QSignalSpy>
#include <QTest>

#include "gui/led.h"
#include "gui_suite.h"
#include "render.h"

using sylvora::Led;
using sylvora::test::Render;

namespace {

const QColor kRed = QColor::fromRgb(sylvora::kColourRed);
const QColor kYellow = QColor::fromRgb(sylvora::kColourYellow);
const QColor kLime = QColor::fromRgb(sylvora::kColourLime);
const QColor kSilver = QColor::fromRgb(sylvora::kColourSilver);
const QColor kGray = QColor::fromRgb(sylvora::kColourGray);

// The bounding box of the pixels that match.
template <typename Match>
QRect PixelsWhere(const QImage& image, Match match) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (match(image.pixelColor(x, y))) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

QRect PixelsOf(const QImage& image, const QColor& colour) {
    return PixelsWhere(image, [&](const QColor& pixel) { return pixel == colour; });
}

// Near-black: the caption's ink, and nothing of the lamp.
QRect InkPixels(const QImage& image) {
    return PixelsWhere(image, [](const QColor& pixel) {
        return pixel.red() < 100 && pixel.green() < 100 && pixel.blue() < 100;
    });
}

}  // namespace

class LedTest : public QObject {
    Q_OBJECT

  private slots:
    void StartsAsDesigned() {
        Led led;
        QCOMPARE(led.size(), QSize(16, 16));
        QCOMPARE(led.Alignment(), Led::LampAlignment::Center);
        QCOMPARE(led.BorderColour(), led.palette().color(QPalette::Dark));
        QCOMPARE(led.BorderStyle(), Led::FrameStyle::Raised);
        QCOMPARE(led.BorderWidth(), 2);
        QCOMPARE(led.Caption(), QStringLiteral("Led"));
        QVERIFY(led.Ctl3D());
        QCOMPARE(led.Interval(), 0);
        QCOMPARE(led.LedHeight(), 14);
        QCOMPARE(led.LedOn(), 0);
        QCOMPARE(led.LedShape(), Led::LampShape::Round);
        QCOMPARE(led.LedWidth(), 14);
        QCOMPARE(led.Margin(), 3);
        QCOMPARE(led.OffColour(), kRed);
        QCOMPARE(led.MidColour(), kYellow);
        QCOMPARE(led.OnColour(), kLime);
        QCOMPARE(led.PhongSize(), 2);
        QVERIFY(!led.IsBlinking());
    }

    // The lamp's fill clear of the highlight, and the highlight spot: white while off;
    // while lit a silver dot in a white ring, which at the largest spot size shows as a
    // grey between silver and white at its centre. A blinking lamp's 255 draws as on.
    void PaintsTheStateColours_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<bool>("lit");
        QTest::newRow("off") << 0 << kRed << false;
        QTest::newRow("middle") << 1 << kYellow << true;
        QTest::newRow("on") << 2 << kLime << true;
        QTest::newRow("blinking on") << 255 << kLime << true;
        QTest::newRow("other values draw as on") << 3 << kLime << true;
    }
    void PaintsTheStateColours() {
        QFETCH(int, state);
        QFETCH(QColor, fill);
        QFETCH(bool, lit);
        Led led;
        led.SetPhongSize(5);
        led.SetLedOn(state);
        const QImage image = Render(led);
        // Lamp 14 x 14 at (1, 1); spot 5 x 5 at (1 + 14 / 3, 1 + 14 / 3), centre (7, 7).
        QCOMPARE(image.pixelColor(10, 10), fill);
        const QColor spot = image.pixelColor(7, 7);
        QCOMPARE(spot.red(), spot.blue());
        QCOMPARE(spot.green(), spot.blue());
        if (lit) {
            QVERIFY2(spot.red() >= kSilver.red() && spot.red() < 255, qPrintable(spot.name()));
        } else {
            QCOMPARE(spot, QColor(Qt::white));
        }
    }

    void PlacesLampAndCaptionByAlignment_data() {
        QTest::addColumn<Led::LampAlignment>("alignment");
        QTest::addColumn<QPoint>("lamp");  // top left of the lamp in a 60 x 40 widget
        QTest::newRow("left") << Led::LampAlignment::Left << QPoint(1, 13);
        QTest::newRow("right") << Led::LampAlignment::Right << QPoint(46, 13);
        QTest::newRow("center") << Led::LampAlignment::Center << QPoint(23, 13);
        QTest::newRow("top") << Led::LampAlignment::Top << QPoint(23, 1);
        QTest::newRow("bottom") << Led::LampAlignment::Bottom << QPoint(23, 26);
    }
    void PlacesLampAndCaptionByAlignment() {
        QFETCH(Led::LampAlignment, alignment);
        QFETCH(QPoint, lamp);
        Led led;
        led.resize(60, 40);
        led.SetAlignment(alignment);
        led.SetCaption(QStringLiteral("H"));
        led.SetMargin(1);
        const QImage image = Render(led);

        // The solid red fill sits inside the lamp's 14 x 14 box, centred in it.
        const QRect fill = PixelsOf(image, kRed);
        QVERIFY(!fill.isEmpty());
        QVERIFY(QRect(lamp, QSize(14, 14)).contains(fill));
        QVERIFY(qAbs(fill.center().x() - (lamp.x() + 6)) <= 1);
        QVERIFY(qAbs(fill.center().y() - (lamp.y() + 6)) <= 1);

        // The caption is painted on the side the alignment names.
        const QRect text = InkPixels(image);
        QVERIFY(!text.isEmpty());
        const QRect lampBox(lamp, QSize(14, 14));
        switch (alignment) {
            case Led::LampAlignment::Left:
                QVERIFY(text.left() >= lampBox.right() + 1);
                break;
            case Led::LampAlignment::Right:
                QVERIFY(text.right() < lampBox.left());
                break;
            case Led::LampAlignment::Center:
            case Led::LampAlignment::Top:
                QVERIFY(text.top() > lampBox.bottom());
                break;
            case Led::LampAlignment::Bottom:
                QVERIFY(text.bottom() < lampBox.top());
                break;
        }
    }

    // A rectangular lamp with the 3D look: frame one pixel outside the lamp's box,
    // light top-left and grey bottom-right when raised, the other way round when lowered.
    void FramesARectangularLamp_data() {
        QTest::addColumn<Led::FrameStyle>("style");
        QTest::addColumn<QColor>("topLeft");
        QTest::addColumn<QColor>("bottomRight");
        QTest::newRow("raised") << Led::FrameStyle::Raised << QColor(Qt::white) << kGray;
        QTest::newRow("lowered") << Led::FrameStyle::Lowered << kGray << QColor(Qt::white);
    }
    void FramesARectangularLamp() {
        QFETCH(Led::FrameStyle, style);
        QFETCH(QColor, topLeft);
        QFETCH(QColor, bottomRight);
        Led led;
        led.SetLedShape(Led::LampShape::Rect);
        led.SetBorderStyle(style);
        led.SetLedOn(2);
        const QImage image = Render(led);
        // Lamp box (1, 1)..(14, 14); the frame's outer ring runs along (0, 0)..(15, 15).
        QCOMPARE(image.pixelColor(7, 0), topLeft);
        QCOMPARE(image.pixelColor(0, 7), topLeft);
        QCOMPARE(image.pixelColor(15, 7), bottomRight);
        QCOMPARE(image.pixelColor(7, 15), bottomRight);
        QCOMPARE(image.pixelColor(7, 7), kLime);
    }

    void LampSizeGrowsTheWidgetButNeverShrinksIt() {
        Led led;
        led.SetLedWidth(30);
        QCOMPARE(led.size(), QSize(30, 16));
        led.SetLedWidth(14);
        QCOMPARE(led.size(), QSize(30, 16));
        led.SetLedHeight(20);
        QCOMPARE(led.size(), QSize(30, 20));
        led.SetLedWidth(60);  // beyond the range
        QCOMPARE(led.LedWidth(), 50);
        QCOMPARE(led.width(), 50);
    }

    void SignalsEachChangeOfState() {
        Led led;
        QSignalSpy changes(&led, &Led::Changed);
        led.SetLedOn(2);
        led.SetLedOn(2);
        led.SetLedOn(1);
        QCOMPARE(changes.count(), 2);
        QCOMPARE(changes.at(0).at(0).toInt(), 2);
        QCOMPARE(changes.at(1).at(0).toInt(), 1);
    }

    // Only a lamp with an interval that was loaded blinks; each step complements the
    // state in eight bits.
    void BlinksOnlyWhenLoadedWithAnInterval() {
        Led fromCode;
        fromCode.Loaded();
        QVERIFY(!fromCode.IsBlinking());

        Led loaded;
        loaded.SetInterval(500);
        QVERIFY(!loaded.IsBlinking());
        loaded.Loaded();
        QVERIFY(loaded.IsBlinking());

        QSignalSpy changes(&loaded, &Led::Changed);
        loaded.Blink();
        QCOMPARE(loaded.LedOn(), 255);
        loaded.Blink();
        QCOMPARE(loaded.LedOn(), 0);
        QCOMPARE(changes.count(), 2);
    }
};

SYLVORA_GUI_SUITE(LedTest)

#include "led_test.moc"
