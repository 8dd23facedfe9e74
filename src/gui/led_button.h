// LedButton: a push button with a small round lamp in one corner. Every click moves
// the lamp's state on, 0 -> 1 -> 2 -> 0, before Clicked is emitted, so a handler reads
// the state the click has just set. The window uses two of them to take the corners of
// an area batch.
//
// The button paints itself (a classic two-pixel bevel, the caption, the lamp) and owns
// nothing else. A disabled button shows no pressed look and emits nothing. Setters store
// a value only when it differs and repaint.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace sylvora {

class LedButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(LampCorner Position READ Position WRITE SetPosition)
    Q_PROPERTY(int State READ State WRITE SetState)
    Q_PROPERTY(QColor OnColour READ OnColour WRITE SetOnColour)
    Q_PROPERTY(QColor MidColour READ MidColour WRITE SetMidColour)
    Q_PROPERTY(QColor OffColour READ OffColour WRITE SetOffColour)
    Q_PROPERTY(int FromBorder READ FromBorder WRITE SetFromBorder)
    Q_PROPERTY(int LedRadius READ LedRadius WRITE SetLedRadius)
    Q_PROPERTY(QColor Color READ Color WRITE SetColor)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)

  public:
    // The corner of the face that holds the lamp.
    enum class LampCorner { TopLeft, TopRight, BottomRight, BottomLeft };
    Q_ENUM(LampCorner)

    static constexpr int kBevelWidth = 2;

    explicit LedButton(QWidget* parent = nullptr);

    LampCorner Position() const { return position_; }
    void SetPosition(LampCorner corner);
    // 0 off colour, 1 middle colour, 2 on colour; 3..255 draw no lamp colour.
    int State() const { return state_; }
    void SetState(int state);
    QColor OnColour() const { return onColour_; }
    void SetOnColour(const QColor& colour);
    QColor MidColour() const { return midColour_; }
    void SetMidColour(const QColor& colour);
    QColor OffColour() const { return offColour_; }
    void SetOffColour(const QColor& colour);
    // Distance of the lamp from the two face edges of its corner, 0..65535.
    int FromBorder() const { return fromBorder_; }
    void SetFromBorder(int pixels);
    // Width and height of the lamp's circle, 0..65535.
    int LedRadius() const { return ledRadius_; }
    void SetLedRadius(int pixels);
    // The face colour; the palette's window colour (the parent's) until one is set.
    QColor Color() const;
    void SetColor(const QColor& colour);
    // Shown as four blanks and the caption without its outer blanks (" Load" reads
    // "    Load").
    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);

    // Whether the face is drawn pressed; only while the left mouse button holds it.
    bool IsDown() const { return down_; }
    // The face rectangle inside the bevel, and the lamp's box in it.
    QRect FaceRect() const;
    QRect LampRect() const;

    // A complete click: the state moves on (past 2 it wraps to 0), then Clicked.
    void Click();
    // A double click: the state becomes its bitwise complement in eight bits, a value
    // that draws no lamp colour, so the next click brings it back to 0; then
    // DoubleClicked.
    void DoubleClick();

    QSize sizeHint() const override;

  signals:
    void Clicked();
    void DoubleClicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void SetDown(bool down);

    LampCorner position_ = LampCorner::TopLeft;
    int state_ = 0;
    QColor onColour_;
    QColor midColour_;
    QColor offColour_;
    int fromBorder_ = 3;
    int ledRadius_ = 8;
    QColor color_;  // invalid: the palette's window colour
    QString caption_;
    bool down_ = false;     // the pressed look
    bool pressed_ = false;  // a left press began on this button and may end in a click
};

}  // namespace sylvora
