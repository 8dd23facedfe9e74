/*
 * A lamp widget with a caption. Each setter either clamps its value or only stores it, skips
 * values that are already set (some setters always apply), and schedules a repaint. paintEvent
 * places the lamp and caption with Place, then draws the lamp in its state's colour, an optional
 * highlight spot, the caption on a background fill and, for flat rectangles, a 3D frame. Blinking
 * starts only when Loaded is called with a nonzero interval: it creates a timer once, and each
 * tick flips the state through Blink. SetLedOn emits Changed on every real change, including
 * blinks.
 */
#include "gui/led.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

#include "gui/lamp_painting.h"

namespace sylvora {

namespace {

// Ranges used by the setters' clamps; the border bounds also limit the highlight spot's size.
constexpr int kMinBorderWidth = 1, kMaxBorderWidth = 5;
constexpr int kMinLedDimension = 5, kMaxLedDimension = 50;
constexpr int kMinMargin = 1, kMaxMargin = 10;
// States run from 0 to 255: 0 uses the off colour, 1 the mid colour, and everything above the on
// colour.
constexpr int kMaxLedState = 255;
constexpr int kRoundRectCornerRadius = 5;  // a 10 x 10 corner ellipse

// Where lamp and caption go for one alignment (halvings round toward zero).
struct Placement {
    int x, y;    // lamp
    int tx, ty;  // caption
};

// Example, Left alignment with a 100x20 widget, a 10x10 lamp, 30x14 text and a margin of 3: the
// lamp lands at (1,5) and the caption at (14,3).
Placement Place(Led::LampAlignment alignment, QSize widget, QSize lamp, QSize text, int margin) {
    const int w = widget.width(), h = widget.height();
    const int lw = lamp.width(), lh = lamp.height();
    const int tw = text.width(), th = text.height();
    Placement p{};
    switch (alignment) {
        case Led::LampAlignment::Left:
            p.x = 1;
            p.y = (h - lh) / 2;
            p.tx = 1 + lw + margin;
            p.ty = (h - th) / 2;
            break;
        case Led::LampAlignment::Right:
            // Right puts the lamp flush with the right edge and the caption to its left: with the
            // numbers above, the lamp is at x 90 and the caption at 90-3-30 = 57.
            p.x = w - lw;
            p.y = (h - lh) / 2;
            p.tx = p.x - margin - tw;
            p.ty = (h - th) / 2;
            break;
        case Led::LampAlignment::Center:
            // Center keeps the lamp in the widget's middle and puts the caption below it, Top does
            // the same from the top edge, and Bottom puts the caption above the lamp.
            p.x = (w - lw) / 2;
            p.y = (h - lh) / 2;
            p.tx = (w - tw) / 2;
            p.ty = p.y + lh + margin;
            break;
        case Led::LampAlignment::Top:
            p.x = (w - lw) / 2;
            p.y = 1;
            p.tx = (w - tw) / 2;
            p.ty = p.y + lh + margin;
            break;
        case Led::LampAlignment::Bottom:
            p.x = (w - lw) / 2;
            p.y = h - lh;
            p.tx = (w - tw) / 2;
            p.ty = p.y - margin - th;
            break;
    }
    return p;
}

}  // namespace

Led::Led(QWidget* parent)
    : QWidget(parent),
      caption_(QStringLiteral("Led")),
      offColour_(QColor::fromRgb(kColourRed)),
      midColour_(QColor::fromRgb(kColourYellow)),
      onColour_(QColor::fromRgb(kColourLime)) {
    resize(kStartSize, kStartSize);
}

void Led::SetAlignment(LampAlignment alignment) {
    if (alignment_ == alignment) {
        return;
    }
    alignment_ = alignment;
    update();
}

QColor Led::BorderColour() const {
    // An invalid colour (the default) means the palette's Dark role is used, so the border follows
    // the style until a colour is set.
    return borderColour_.isValid() ? borderColour_ : palette().color(QPalette::Dark);
}

void Led::SetBorderColour(const QColor& colour) {
    borderColour_ = colour;
    update();
}

void Led::SetBorderStyle(FrameStyle style) {
    if (borderStyle_ == style) {
        return;
    }
    borderStyle_ = style;
    update();
}

void Led::SetBorderWidth(int width) {
    width = std::clamp(width, kMinBorderWidth, kMaxBorderWidth);
    if (borderWidth_ == width) {
        return;
    }
    borderWidth_ = width;
    update();
}

void Led::SetCaption(const QString& caption) {
    if (caption_ == caption) {
        return;
    }
    caption_ = caption;
    update();
}

void Led::SetCtl3D(bool on) {
    if (ctl3D_ == on) {
        return;
    }
    ctl3D_ = on;
    update();
}

void Led::SetInterval(int milliseconds) {
    // Negative values become 0. Before Loaded runs, this only records the interval; afterwards it
    // retimes the existing timer.
    interval_ = std::max(0, milliseconds);
    if (blinkTimer_ != nullptr) {
        blinkTimer_->setInterval(interval_);
    }
}

void Led::SetLedHeight(int height) {
    ledHeight_ = std::clamp(height, kMinLedDimension, kMaxLedDimension);
    // Grows the widget when the lamp would not fit, but never shrinks it.
    if (this->height() < ledHeight_) {
        resize(width(), ledHeight_);
    }
    update();
}

void Led::SetLedOn(int state) {
    // Clamping happens before the comparison, so 300 and 255 count as the same state and emit
    // nothing.
    state = std::clamp(state, 0, kMaxLedState);
    if (ledOn_ == state) {
        return;
    }
    ledOn_ = state;
    emit Changed(ledOn_);
    update();
}

void Led::SetLedShape(LampShape shape) {
    if (shape_ == shape) {
        return;
    }
    shape_ = shape;
    update();
}

void Led::SetLedWidth(int width) {
    ledWidth_ = std::clamp(width, kMinLedDimension, kMaxLedDimension);
    if (this->width() < ledWidth_) {
        resize(ledWidth_, height());
    }
    update();
}

void Led::SetMargin(int margin) {
    margin = std::clamp(margin, kMinMargin, kMaxMargin);
    if (margin_ == margin) {
        return;
    }
    margin_ = margin;
    update();
}

void Led::SetOffColour(const QColor& colour) {
    offColour_ = colour;
    update();
}

void Led::SetMidColour(const QColor& colour) {
    midColour_ = colour;
    update();
}

void Led::SetOnColour(const QColor& colour) {
    onColour_ = colour;
    update();
}

void Led::SetPhongSize(int size) {
    size = std::clamp(size, kMinBorderWidth, kMaxBorderWidth);
    if (phongSize_ == size) {
        return;
    }
    phongSize_ = size;
    update();
}

void Led::Loaded() {
    // An interval of 0 means no blinking, and a second call never makes a second timer.
    if (interval_ == 0 || blinkTimer_ != nullptr) {
        return;
    }
    blinkTimer_ = new QTimer(this);
    blinkTimer_->setInterval(interval_);
    connect(blinkTimer_, &QTimer::timeout, this, &Led::Blink);
    blinkTimer_->start();
}

void Led::Blink() {
    // Flips all eight bits: 0 and 255 alternate, and a lamp at 1 alternates between mid (1) and on
    // (254).
    SetLedOn(~ledOn_ & 0xFF);
}

QColor Led::StateColour() const {
    switch (ledOn_) {
        case 0:
            return offColour_;
        case 1:
            return midColour_;
        default:
            return onColour_;
    }
}

void Led::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QColor fill = StateColour();
    // For a 3D rectangle the pen takes the fill colour, so the outline blends into the lamp and
    // the frame drawn at the end gives the edge instead.
    const bool flatRect = ctl3D_ && shape_ == LampShape::Rect;
    painter.setPen(QPen(flatRect ? fill : BorderColour(), borderWidth_, Qt::SolidLine));
    painter.setBrush(fill);
    painter.setFont(font());

    const QFontMetrics metrics(font());
    // Measured once and used both to place the caption and to size its background fill.
    const QSize text(metrics.horizontalAdvance(caption_), metrics.height());
    const Placement place = Place(alignment_, size(), QSize(ledWidth_, ledHeight_), text, margin_);
    const QRect lamp(place.x, place.y, ledWidth_, ledHeight_);

    switch (shape_) {
        case LampShape::Round:
            painter.setRenderHint(QPainter::Antialiasing);
            // OutlineBox keeps a one-pixel pen on the lamp's own border pixels.
            painter.drawEllipse(OutlineBox(lamp));
            break;
        case LampShape::Rect:
            painter.drawRect(OutlineBox(lamp.adjusted(1, 1, -1, -1)));
            break;
        case LampShape::RoundRect:
            painter.setRenderHint(QPainter::Antialiasing);
            painter.drawRoundedRect(OutlineBox(lamp.adjusted(1, 1, -1, -1)), kRoundRectCornerRadius,
                                    kRoundRectCornerRadius);
            break;
    }

    // The highlight spot: a small white-ringed dot, silver while the lamp is lit.
    if (shape_ == LampShape::Round || (shape_ == LampShape::RoundRect && ctl3D_)) {
        const bool off = ledOn_ == 0;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, off ? 2 : 3, Qt::SolidLine));
        painter.setBrush(off ? QColor(Qt::white) : QColor::fromRgb(kColourSilver));
        // The spot starts a third of the lamp's size in from its top-left corner. For example, a
        // 15x15 lamp at (1,5) with a spot size of 3 gives a 3x3 spot at (6,10).
        const QRect spot(lamp.left() + ledWidth_ / 3, lamp.top() + ledHeight_ / 3, phongSize_,
                         phongSize_);
        painter.drawEllipse(OutlineBox(spot));
    }
    // Antialiasing is turned off again so the caption's fill and the frame land on whole pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);

    if (!caption_.isEmpty()) {
        const QRect textRect(QPoint(place.tx, place.ty), text);
        // The caption's box is filled with the background colour first, so the text reads over
        // whatever was drawn there.
        painter.fillRect(textRect, palette().color(backgroundRole()));
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption_);
    }

    if (flatRect) {
        const QColor light(Qt::white), shade(QColor::fromRgb(kColourGray));
        const bool raised = borderStyle_ == FrameStyle::Raised;
        // The frame starts one pixel outside the lamp and grows inward by borderWidth_ rings.
        // Raised puts white on the top and left and gray on the bottom and right; any other style
        // swaps them.
        DrawFrame3D(painter, lamp.adjusted(-1, -1, 1, 1), raised ? light : shade,
                    raised ? shade : light, borderWidth_);
    }
}

}  // namespace sylvora
