/*
 * Computes a crop frame dragged with the mouse inside an area, and converts it from and to margins
 * in percent. Mouse points are relative to Frame's top left corner, while Frame and Outline are in
 * area coordinates. Press, Drag and Release belong in that order: Press sets Outline 2 inside
 * Frame, Drag changes only Outline, and Release makes the new Frame from it. Frame thus stays the
 * fixed reference during a drag.
 */
#include "CropFrameModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

CropFrameModel::CropFrameModel(int areaWidth, int areaHeight)
    : AreaWidth(areaWidth), AreaHeight(areaHeight), Frame(0, 0, areaWidth, areaHeight) {}

CropHandle CropFrameModel::HitTest(QPoint p) const {
    const QRect r = QRect(QPoint(0, 0), Frame.size()).adjusted(2, 2, -2, -2);
    const int midX = r.left() + r.width() / 2, midY = r.top() + r.height() / 2;
    // QRect::right() would be one less than this sum. For a frame 100 wide, right is 98 and its
    // handle covers 96 to 99.
    const int right = r.left() + r.width(), bottom = r.top() + r.height();
    const std::array<std::pair<QPoint, CropHandle>, 8> handles{{
        {{r.left(), r.top()}, CropHandle::NWSE},
        {{right, bottom}, CropHandle::NWSE},
        {{right, r.top()}, CropHandle::NESW},
        {{r.left(), bottom}, CropHandle::NESW},
        {{midX, r.top()}, CropHandle::NS},
        {{midX, bottom}, CropHandle::NS},
        {{right, midY}, CropHandle::WE},
        {{r.left(), midY}, CropHandle::WE},
    }};
    // Corners come first in the table, so they win where a small frame makes the boxes overlap.
    for (const auto& [centre, handle] : handles)
        if (QRect(centre.x() - 2, centre.y() - 2, 4, 4).contains(p))
            return handle;
    return CropHandle::Move;
}

void CropFrameModel::Press(QPoint p) {
    PressPos = p;
    const CropHandle hit = HitTest(p);
    Resizing = hit != CropHandle::Move;
    PressCursor = hit;
    Outline = Frame.adjusted(2, 2, -2, -2);
}

CropFrameModel::Span CropFrameModel::resizeSpan(int pos, int press, int start, int size,
                                                int area) {
    // The last 4 positions are the far handle's box in HitTest.
    const bool farEdge = press >= size - 4;
    if (!farEdge) {
        // With start 10 and size 100, pos 30 gives {40, 68}: the far side stays at 108.
        if (pos > 1 && pos < size - 2)
            return {start + pos, size - pos - 2};
        if (pos >= size - 2) // the edge passed the far one
            return {start + size - 2, pos - size + 2};
        if (start + pos < 0)
            return {0, size - 2};
        return {start + pos, size - pos - 2};
    }
    // For the same frame, pos 30 gives {12, 28}: here the near side stays at 12.
    if (pos > 1 && pos < size - 2)
        return {start + 2, pos - 2};
    if (pos >= size - 2)
        return {start + 2, std::min(pos, area) - 2};
    return {start + pos + 2, std::abs(pos)}; // the edge passed the near one
}

void CropFrameModel::Drag(QPoint p) {
    OutlineVisible = true;
    if (!Resizing) {
        const int w = Frame.width() - 4, h = Frame.height() - 4;
        // The inner max keeps the upper bound from falling below 0, as std::clamp needs ordered
        // bounds.
        const int left = std::clamp(p.x() + Frame.left() - PressPos.x() + 2, 0,
                                    std::max(0, AreaWidth - w));
        const int top = std::clamp(p.y() + Frame.top() - PressPos.y() + 2, 0,
                                   std::max(0, AreaHeight - h));
        Outline = QRect(left, top, w, h);
        return;
    }
    // A corner is neither WE nor NS, so it resizes both ways.
    const bool vertical = PressCursor != CropHandle::WE;
    const bool horizontal = PressCursor != CropHandle::NS;
    if (vertical) {
        const Span s = resizeSpan(p.y(), PressPos.y(), Frame.top(), Frame.height(), AreaHeight);
        // Start goes before size: setTop keeps the bottom edge and so changes the height, which
        // setHeight then puts right.
        Outline.setTop(s.start);
        Outline.setHeight(s.size);
    }
    if (horizontal) {
        const Span s = resizeSpan(p.x(), PressPos.x(), Frame.left(), Frame.width(), AreaWidth);
        Outline.setLeft(s.start);
        Outline.setWidth(s.size);
    }
}

void CropFrameModel::Release() {
    const QRect area(0, 0, AreaWidth, AreaHeight);
    if (Resizing) {
        Resizing = false;
        PressCursor = CropHandle::Move;
        // After a click without a drag, Outline is still 4 smaller than Frame each way, and Frame
        // stays as it is.
        if (Outline.size() + QSize(4, 4) != Frame.size())
            Frame = Outline.adjusted(-2, -2, 2, 2).intersected(area);
    } else if (OutlineVisible) {
        // A moved frame keeps its size and stays inside the area.
        Frame.moveTopLeft(Outline.topLeft() - QPoint(2, 2));
        // Outline may touch the area's edge at 0, which puts Frame at -2; this brings it back to
        // 0.
        Frame.moveLeft(std::clamp(Frame.left(), 0, std::max(0, AreaWidth - Frame.width())));
        Frame.moveTop(std::clamp(Frame.top(), 0, std::max(0, AreaHeight - Frame.height())));
    }
    OutlineVisible = false;
}

void CropFrameModel::SetMargins(const CropMargins& m) {
    const int top = static_cast<int>(std::trunc(AreaHeight * m.Top / 100));
    const int left = static_cast<int>(std::trunc(AreaWidth * m.Left / 100));
    // In an area 200 wide, margins of 10 and 25 percent give left 20 and width 200 - 20 - 50 =
    // 130.
    const int width = static_cast<int>(std::trunc((AreaWidth - left) - AreaWidth * m.Right / 100));
    const int height =
        static_cast<int>(std::trunc((AreaHeight - top) - AreaHeight * m.Bottom / 100));
    // Opposite margins of more than 100 percent together give a negative size, which becomes 0.
    Frame = QRect(left, top, std::max(0, width), std::max(0, height))
                .intersected(QRect(0, 0, AreaWidth, AreaHeight));
}

// Clearing both flags also drops a drag in progress: a Release right after this leaves Frame
// alone.
void CropFrameModel::Reset() {
    Frame = QRect(0, 0, AreaWidth, AreaHeight);
    OutlineVisible = false;
    Resizing = false;
}

CropMargins CropFrameModel::Margins() const {
    const auto percent = [](int part, int whole) {
        // An area without extent gives 0 instead of a division by zero.
        return whole <= 0 ? 0.0 : std::clamp(part * 100.0 / whole, 0.0, 100.0);
    };
    return {percent(TopMask(), AreaHeight), percent(LeftMask(), AreaWidth),
            percent(RightMask(), AreaWidth), percent(BottomMask(), AreaHeight)};
}
