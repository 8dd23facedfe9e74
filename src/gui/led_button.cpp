/*
 * Implements the corner-lamp push button. The setters clamp or compare a value, then repaint, and
 * paintEvent draws the bevel, the caption and a lamp whose colour follows state_. The mouse
 * handlers turn a press, a drag and a release into Click, or a second press into DoubleClick.
 * pressed_ records that a left press began here, while down_ is only the drawn look. Click and
 * DoubleClick change the state before emitting, so a handler reads the new state.
 */
#include "gui/led_button.h"

#include <qdrawutil.h>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "gui/lamp_painting.h"
#include "gui/led.h"

namespace sylvora {

namespace {

// Eight bits of state: SetState clamps into 0..255, so a bitwise complement always stays in range.
constexpr int kMaxLedButtonState = 255;
constexpr int kMaxDistance = 65535;  // the two distances are 16-bit values
constexpr int kCaptionIndent = 4;    // blanks put in front of the caption

}  // namespace

// The six-blank start caption trims to nothing, so a new button paints only the four-blank indent.
LedButton::LedButton(QWidget* parent)
    : QWidget(parent),
      onColour_(QColor::fromRgb(kColourLime)),
      midColour_(QColor::fromRgb(kColourYellow)),
      offColour_(QColor::fromRgb(kColourRed)),
      caption_(6, QLatin1Char(' ')) {}

void LedButton::SetPosition(LampCorner corner) {
    if (position_ == corner) {
        return;
    }
    position_ = corner;
    update();
}

void LedButton::SetState(int state) {
    // Clamped before the comparison: SetState(300) stores 255 and SetState(-1) stores 0.
    state = std::clamp(state, 0, kMaxLedButtonState);
    if (state_ == state) {
        return;
    }
    state_ = state;
    update();
}

void LedButton::SetOnColour(const QColor& colour) {
    if (onColour_ == colour) {
        return;
    }
    onColour_ = colour;
    update();
}

void LedButton::SetMidColour(const QColor& colour) {
    if (midColour_ == colour) {
        return;
    }
    midColour_ = colour;
    update();
}

void LedButton::SetOffColour(const QColor& colour) {
    if (offColour_ == colour) {
        return;
    }
    offColour_ = colour;
    update();
}

void LedButton::SetFromBorder(int pixels) {
    pixels = std::clamp(pixels, 0, kMaxDistance);
    if (fromBorder_ == pixels) {
        return;
    }
    fromBorder_ = pixels;
    update();
}

void LedButton::SetLedRadius(int pixels) {
    pixels = std::clamp(pixels, 0, kMaxDistance);
    if (ledRadius_ == pixels) {
        return;
    }
    ledRadius_ = pixels;
    update();
}

QColor LedButton::Color() const {
    return color_.isValid() ? color_ : palette().color(QPalette::Window);
}

void LedButton::SetColor(const QColor& colour) {
    if (color_ == colour) {
        return;
    }
    color_ = colour;
    update();
}

void LedButton::SetCaption(const QString& caption) {
    if (caption_ == caption) {
        return;
    }
    caption_ = caption;
    update();
}

QRect LedButton::FaceRect() const {
    return rect().adjusted(kBevelWidth, kBevelWidth, -kBevelWidth, -kBevelWidth);
}

QRect LedButton::LampRect() const {
    // Face edges as left/top inclusive, right/bottom exclusive.
    const QRect face = FaceRect();
    const int left = face.left(), top = face.top();
    // Example: a face with left 2 and width 20 has right 22; for TopRight with b 3 and radius 8, d
    // is 11, so the box runs from x 11 to 18 inclusive, 8 pixels wide.
    const int right = face.left() + face.width(), bottom = face.top() + face.height();
    const int b = fromBorder_, d = ledRadius_ + fromBorder_;
    switch (position_) {
        case LampCorner::TopLeft:
            return {QPoint(left + b, top + b), QPoint(left + d - 1, top + d - 1)};
        case LampCorner::TopRight:
            return {QPoint(right - d, top + b), QPoint(right - b - 1, top + d - 1)};
        case LampCorner::BottomRight:
            return {QPoint(right - d, bottom - d), QPoint(right - b - 1, bottom - b - 1)};
        case LampCorner::BottomLeft:
            return {QPoint(left + b, bottom - d), QPoint(left + d - 1, bottom - b - 1)};
    }
    // Reached only by a value outside the four corners, giving an empty box.
    return {};
}

void LedButton::Click() {
    // Example: 0 becomes 1, and 2 becomes 3, which wraps to 0; 255 after a double click becomes
    // 256 & 0xFF, which is 0.
    const int next = (state_ + 1) & 0xFF;
    SetState(next > 2 ? 0 : next);
    emit Clicked();
}

void LedButton::DoubleClick() {
    // Example: 0 becomes 255 and 2 becomes 253; both paint in the face colour.
    SetState(~state_ & 0xFF);
    emit DoubleClicked();
}

QSize LedButton::sizeHint() const {
    // Width is the indented trimmed caption, bevel and lamp gap on both sides, plus one lamp
    // width; height is the font plus bevel and two pixels above and below.
    const int text = fontMetrics().horizontalAdvance(QString(kCaptionIndent, QLatin1Char(' ')) +
                                                     caption_.trimmed());
    return {text + 2 * (kBevelWidth + fromBorder_) + ledRadius_,
            fontMetrics().height() + 2 * (kBevelWidth + 2)};
}

void LedButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QBrush face(Color());
    qDrawWinButton(&painter, rect(), palette(), down_, &face);

    const QRect faceRect = FaceRect();
    if (!caption_.isEmpty()) {
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(faceRect, Qt::AlignCenter | Qt::TextSingleLine,
                         QString(kCaptionIndent, QLatin1Char(' ')) + caption_.trimmed());
    }

    QColor lamp;
    switch (state_) {
        case 0:
            lamp = offColour_;
            break;
        case 1:
            lamp = midColour_;
            break;
        case 2:
            lamp = onColour_;
            break;
        // States 3..255 fill the lamp with the face colour, so only its outline shows.
        default:
            lamp = Color();
            break;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::ButtonText), 1));
    painter.setBrush(lamp);
    painter.drawEllipse(OutlineBox(LampRect()));
}

void LedButton::SetDown(bool down) {
    if (down_ == down) {
        return;
    }
    down_ = down;
    update();
}

void LedButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled()) {
        pressed_ = true;
        SetDown(true);
    }
    event->accept();
}

void LedButton::mouseMoveEvent(QMouseEvent* event) {
    // Only a plain left drag follows the pointer in and out of the button.
    if (event->buttons() == Qt::LeftButton && event->modifiers() == Qt::NoModifier && pressed_) {
        // Leaving the rect drops the pressed look and coming back restores it; pressed_ stays set,
        // so releasing inside still clicks.
        SetDown(rect().contains(event->position().toPoint()));
    }
    event->accept();
}

void LedButton::mouseReleaseEvent(QMouseEvent* event) {
    // pressed_ is cleared only on a left release, so releasing another button during a left drag
    // does not cancel the pending click.
    SetDown(false);
    const bool clicked = event->button() == Qt::LeftButton && pressed_ && isEnabled() &&
                         rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        pressed_ = false;
    }
    event->accept();
    // Click runs last, after the flags are settled, so its handlers see an idle button.
    if (clicked) {
        Click();
    }
}

void LedButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click: it looks pressed but ends in no click.
    if (event->button() == Qt::LeftButton && isEnabled()) {
        // Example: the first press and release move state 0 to 1, then this event turns it into
        // 254, and the following release fails the clicked test.
        pressed_ = false;
        SetDown(true);
        DoubleClick();
    }
    event->accept();
}

void LedButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::EnabledChange) {
        // Disabling mid-press clears both flags, so a later release cannot click and the face is
        // not left drawn sunken.
        if (!isEnabled()) {
            pressed_ = false;
            down_ = false;
        }
        update();
    }
    QWidget::changeEvent(event);
}

}  // namespace sylvora
