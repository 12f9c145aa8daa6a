// The crop frame of the effects editor as geometry alone: which handle a
// point is on, the outline while the frame is moved or resized, the frame
// and the margins it leaves. The widget forwards its mouse events and
// paints what this class says.
#pragma once

#include <QPoint>
#include <QRect>

enum class CropHandle { Move, NWSE, NESW, NS, WE };

struct CropMargins {
    double Top = 0, Left = 0, Right = 0, Bottom = 0; // percent, 0..100
};

class CropFrameModel {
public:
    CropFrameModel(int areaWidth, int areaHeight);

    // The handle under p (frame coordinates): the 4 x 4 squares centred on
    // the corners and the side midpoints of the rectangle 2 px inside the
    // frame, corners first; anywhere else moves the frame.
    CropHandle HitTest(QPoint p) const;

    // Left button down at p (frame coordinates): the outline appears 2 px
    // inside the frame; on a handle the drag resizes.
    void Press(QPoint p);
    // The mouse at p (frame coordinates) with the button held.
    void Drag(QPoint p);
    // The button released: the frame takes the outline, kept inside the area.
    void Release();

    // The frame of margins in percent of the area (the editor's load rule).
    void SetMargins(const CropMargins& margins);
    void Reset();
    // The margins the frame leaves, each 0..100.
    CropMargins Margins() const;

    // The four masks over the video: top and bottom heights, left and right widths.
    int TopMask() const { return Frame.top(); }
    int LeftMask() const { return Frame.left(); }
    int RightMask() const { return AreaWidth - Frame.width() - Frame.left(); }
    int BottomMask() const { return AreaHeight - Frame.height() - Frame.top(); }

    const int AreaWidth;
    const int AreaHeight;
    QRect Frame;   // in area coordinates
    QRect Outline; // in area coordinates, while OutlineVisible
    bool OutlineVisible = false;
    bool Resizing = false;
    QPoint PressPos;
    CropHandle PressCursor = CropHandle::Move;

private:
    struct Span {
        int start, size;
    };
    // One axis of a resize: pos is the mouse and press the press point on
    // that axis (frame coordinates), start and size the frame's, area the
    // area's size.
    static Span resizeSpan(int pos, int press, int start, int size, int area);
};
