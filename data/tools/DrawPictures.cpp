// Draws the program's pictures into a folder at build time: the profile
// pictures mp4.png (list rows) and mp4.jpg (profile chooser), one 16 x 16
// picture per catalog category, category0.png .. category8.png, by the
// category's icon index, the main window's action pictures tool0.png ..
// tool10.png (43 x 43, by image index), the list rows' buttons row2.png
// (remove), row4.png (down), row5.png (up), row6.png (has effects) and
// row7.png (edit effects), 16 x 16, the splash picture splash.png, and
// the empty list's banner imgIdxpic.png and guide imgGuideInfo.png.
// Shapes only, so no font is needed.
#include <cmath>
#include <cstdio>
#include <functional>

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPair>
#include <QString>
#include <QVector>

namespace {

using Draw = std::function<void(QPainter&)>;

// Pictures are drawn on a 16 x 16 grid and scaled to their size.
QImage Picture(int size, const QColor& background, const Draw& draw) {
    // The format has an alpha channel, so a transparent background stays transparent around the
    // shapes.
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(background);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // From here one unit is size / 16 pixels, 2.6875 for a 43 pixel picture and 2.25 for a 36
    // pixel one. The shape functions can therefore use the same coordinates at any size.
    p.scale(size / 16.0, size / 16.0);
    draw(p);
    return image;
}

// Draws in the painter's current coordinates, so Splash and Banner can reuse it at another place
// and scale by translating and scaling first.
void Filmstrip(QPainter& p, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(1, 2, 14, 12), 1.5, 1.5);
    p.setBrush(Qt::white);
    for (int i = 0; i < 4; ++i) {
        // The holes start at x = 2, 5.4, 8.8 and 12.2, and the last ends at 13.8, inside the
        // body's 1 to 15. Both rows keep a distance of 1 from the body's edge: 3 - 2 at the top,
        // 14 - 13 at the bottom.
        p.drawRect(QRectF(2 + i * 3.4, 3, 1.6, 1.4));
        p.drawRect(QRectF(2 + i * 3.4, 11.6, 1.6, 1.4));
    }
    QPainterPath play;
    play.moveTo(6.5, 5.5);
    play.lineTo(10.5, 8);
    play.lineTo(6.5, 10.5);
    play.closeSubpath();
    // Still filled with the white brush set for the holes.
    p.drawPath(play);
}

void Screen(QPainter& p, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(0.5, 3, 15, 9), 1, 1);
    // The neck begins at y = 12 where the screen ends, and the foot at 13.5 where the neck ends,
    // so the three parts join without a gap.
    p.drawRect(QRectF(6, 12, 4, 1.5));
    p.drawRect(QRectF(4, 13.5, 8, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3, 5.5, 1.5, 4)); // two bars on a wide screen
    p.drawRect(QRectF(11.5, 5.5, 1.5, 4));
    // Runs from the right edge of the first bar (4.5) to the left edge of the second (11.5) and
    // joins them.
    p.drawRect(QRectF(4.5, 7, 7, 1));
}

void Globe(QPainter& p, const QColor& color) {
    p.setPen(QPen(color, 1.3));
    // Outlines without a fill: a brush left over from earlier drawing would make the ellipses
    // solid and hide the lines.
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.drawEllipse(QRectF(5, 1.5, 6, 13));
    p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    p.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
}

void Handset(QPainter& p, const QColor& color, double width) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Keeps the body centred on x = 8 for any width: a width of 11 gives left = 2.5 and a white
    // display from 3.5 to 12.5. The width must be above 2, or nothing is left for the display.
    const double left = 8 - width / 2;
    p.drawRoundedRect(QRectF(left, 1, width, 14), 1.5, 1.5);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(left + 1, 2.5, width - 2, 9));
    p.drawEllipse(QRectF(7.2, 12.4, 1.6, 1.6));
}

void Disc(QPainter& p, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setBrush(color.lighter(150));
    // drawPie takes sixteenths of a degree, counted counter-clockwise from three o'clock, so this
    // highlight starts at 30 degrees and spans 50, ending at 80.
    p.drawPie(QRectF(2.5, 2.5, 11, 11), 30 * 16, 50 * 16);
    p.setBrush(Qt::white);
    // Drawn last, so the hub covers the point of the highlight at the centre.
    p.drawEllipse(QRectF(6, 6, 4, 4));
}

void Note(QPainter& p, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(2, 10.5, 5, 4));
    p.drawEllipse(QRectF(9, 9, 5, 4));
    // The stems end flush with the right edges of the heads: 5.6 + 1.4 = 7 = 2 + 5, and 12.6 + 1.4
    // = 14 = 9 + 5.
    p.drawRect(QRectF(5.6, 2.5, 1.4, 10));
    p.drawRect(QRectF(12.6, 1, 1.4, 10));
    QPainterPath beam;
    // The beam's upper edge meets the tops of both stems, y = 2.5 on the left and 1 on the right;
    // a change to a stem needs the same change here.
    beam.moveTo(5.6, 2.5);
    beam.lineTo(14, 1);
    beam.lineTo(14, 3.5);
    beam.lineTo(5.6, 5);
    beam.closeSubpath();
    p.drawPath(beam);
}

void Box(QPainter& p, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
    p.setBrush(Qt::white);
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QRectF(3.2 + i * 3.6, 7, 2.2, 2.2));
}

// The action pictures: a round badge with a sign, 16 x 16 grid.
void Badge(QPainter& p, const QColor& color) {
    // The gradient is given in grid units from 1 to 15, the same span as the circle, so the full
    // range from light to dark falls on the badge.
    QLinearGradient shade(0, 1, 0, 15);
    shade.setColorAt(0, color.lighter(135));
    shade.setColorAt(1, color.darker(115));
    p.setPen(QPen(color.darker(140), 0.6));
    p.setBrush(shade);
    p.drawEllipse(QRectF(1, 1, 14, 14));
    // Callers rely on the state left here, no pen and a white brush: the stop square, the pause
    // bars and Triangle are drawn right after Badge without setting their own.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
}

// x is the left edge of a sheet 9.5 wide whose upper right corner is cut off by 3 units. The white
// fill lets a second sheet cover part of the first, as with x = 1 and then x = 4.
void Page(QPainter& p, const QColor& color, double x) {
    p.setPen(QPen(color.darker(130), 0.6));
    p.setBrush(Qt::white);
    QPainterPath page;
    page.moveTo(x, 1.5);
    page.lineTo(x + 6.5, 1.5);
    page.lineTo(x + 9.5, 4.5);
    page.lineTo(x + 9.5, 14.5);
    page.lineTo(x, 14.5);
    page.closeSubpath();
    p.drawPath(page);
    p.setBrush(color.lighter(160));
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(x + 1.8, 6 + i * 2.4, 5.6, 0.9));
}

// x and y are the upper left corner of a circle 7 wide. At 8.5, 8.5 it ends at 15.5, just inside
// the grid, and lies over the lower right of what was drawn before it.
void Sign(QPainter& p, const QColor& color, bool plus, double x, double y) {
    p.setPen(QPen(color.darker(130), 0.5));
    p.setBrush(color);
    p.drawEllipse(QRectF(x, y, 7, 7));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(x + 1.5, y + 3, 4, 1));
    // The horizontal bar alone is the minus; the upright crossing it at the circle's centre, 3.5
    // from its edges, turns it into a plus.
    if (plus)
        p.drawRect(QRectF(x + 3, y + 1.5, 1, 4));
}

// Uses the pen and brush the caller has set. size is the width, the height is 1.2 times that, and
// the tip lies halfway down: 6, 4.2, 6.2 puts it at 12.2, 7.92, close to the badge's middle line.
void Triangle(QPainter& p, double left, double top, double size) {
    QPainterPath play;
    play.moveTo(left, top);
    play.lineTo(left + size, top + size * 0.6);
    play.lineTo(left, top + size * 1.2);
    play.closeSubpath();
    p.drawPath(play);
}

void Scissors(QPainter& p, const QColor& color) {
    p.setPen(QPen(color, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.5, 10, 4, 4));
    p.drawEllipse(QRectF(10.5, 10, 4, 4));
    p.drawLine(QPointF(5, 10.5), QPointF(12, 1.5));
    p.drawLine(QPointF(11, 10.5), QPointF(4, 1.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe0, 0xa0, 0x20));
    // The pivot is centred at 8, 6.5; the blades mirror each other about x = 8 and cross there at
    // about y = 6.6. Moving a blade's end moves the crossing away from it.
    p.drawEllipse(QRectF(7.2, 5.7, 1.6, 1.6));
}

void Chain(QPainter& p, const QColor& color) {
    p.setPen(QPen(color, 1.6));
    p.setBrush(Qt::NoBrush);
    // The corner radius is half the height of 5, which makes the ends of the links round. The
    // links overlap from x = 6.5 to 9.5, the second one unit lower.
    p.drawRoundedRect(QRectF(1.5, 5, 8, 5), 2.5, 2.5);
    p.drawRoundedRect(QRectF(6.5, 6, 8, 5), 2.5, 2.5);
}

void Gear(QPainter& p, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (int i = 0; i < 8; ++i) {
        // Every tooth is turned from the unrotated state. Without save and restore the angles and
        // shifts would add up from one tooth to the next.
        p.save();
        p.translate(8, 8);
        p.rotate(i * 45);
        // A tooth reaches from 4 to 7 units from the centre and the body drawn afterwards has a
        // radius of 5.5, so the inner part is covered and 1.5 units stand out.
        p.drawRect(QRectF(-1.2, -7, 2.4, 3));
        p.restore();
    }
    p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(5.5, 5.5, 5, 5));
}

// By the main window's image index: 0 stop, 1 add file, 2 add a profile,
// 3 add folder, 4 effects, 5 chain, 6 pause, 7 remove, 8 convert, 9 the
// profile chooser, 10 resume.
QVector<Draw> ActionPictures() {
    // The lambdas below copy these colours, because they are called after this function has
    // returned. A picture's position in the list is its index, used for the toolN.png names and by
    // Guide, so a new picture belongs at the end.
    const QColor blue(0x2f, 0x7f, 0xd8), green(0x2e, 0xa0, 0x4a), red(0xd0, 0x3a, 0x2f);
    const QColor orange(0xe0, 0x8a, 0x1e), grey(0x6a, 0x6a, 0x6a);
    return {
        [=](QPainter& p) { Badge(p, red); p.drawRoundedRect(QRectF(5, 5, 6, 6), 0.8, 0.8); },
        [=](QPainter& p) { Page(p, blue, 2); Sign(p, green, true, 8.5, 8.5); },
        [=](QPainter& p) { Page(p, grey, 1); Page(p, blue, 4); Sign(p, green, true, 8.5, 8.5); },
        [=](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(orange);
            p.drawRoundedRect(QRectF(1, 3, 6, 3), 1, 1);
            // Overlaps the tab in the same colour and without an outline, so the two merge into
            // one folder shape.
            p.drawRoundedRect(QRectF(1, 4.5, 14, 10), 1.2, 1.2);
            Sign(p, green, true, 8.5, 8.5);
        },
        [=](QPainter& p) { Scissors(p, blue.darker(120)); },
        [=](QPainter& p) { Chain(p, grey); },
        [=](QPainter& p) {
            Badge(p, blue);
            // The bars take 5.2 to 7.2 and 8.8 to 10.8, mirrored about the badge's centre at 8.
            p.drawRect(QRectF(5.2, 4.5, 2, 7));
            p.drawRect(QRectF(8.8, 4.5, 2, 7));
        },
        [=](QPainter& p) { Page(p, blue, 2); Sign(p, red, false, 8.5, 8.5); },
        [=](QPainter& p) { Badge(p, green); Triangle(p, 6, 4.2, 6.2); },
        [=](QPainter& p) { Gear(p, blue); },
        [=](QPainter& p) { Badge(p, orange); Triangle(p, 6, 4.2, 6.2); },
    };
}

// The row's arrows: a filled triangle pointing up or down.
void Arrow(QPainter& p, const QColor& color, bool up) {
    p.setPen(QPen(color.darker(140), 0.6));
    p.setBrush(color);
    QPainterPath arrow;
    // y grows downwards, so the upward arrow has the smaller tip value. The two cases mirror each
    // other about y = 8 and are both 9 units high.
    const double tip = up ? 3 : 13, base = up ? 12 : 4;
    arrow.moveTo(8, tip);
    arrow.lineTo(14, base);
    arrow.lineTo(2, base);
    arrow.closeSubpath();
    p.drawPath(arrow);
}

// The effects sign: a wand with a star at its tip, in colour when the row
// has effects, grey and hollow when it has none.
void Wand(QPainter& p, const QColor& color, bool filled) {
    p.setPen(QPen(color.darker(130), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(2, 14), QPointF(9, 7));
    QPainterPath star;
    for (int i = 0; i < 10; ++i) {
        // Ten corners 36 degrees apart take turns between radius 5.2 (points) and 2.2 (notches).
        // The -90 puts the first point on top: i = 0 gives 10.5, 0.3, and i = 1 gives about 11.8,
        // 3.7.
        const double r = i % 2 ? 2.2 : 5.2, a = (i * 36 - 90) * 3.14159265 / 180;
        const QPointF at(10.5 + r * std::cos(a), 5.5 + r * std::sin(a));
        // The first corner must open the path with moveTo; a lineTo there would draw an edge from
        // the origin.
        i ? star.lineTo(at) : star.moveTo(at);
    }
    star.closeSubpath();
    p.setPen(QPen(color.darker(130), 0.8));
    // The hollow star is filled with white rather than left unfilled, so it hides the end of the
    // stick, which reaches inside it.
    p.setBrush(filled ? QBrush(color) : QBrush(Qt::white));
    p.drawPath(star);
}

// By the row buttons' image index.
QVector<QPair<int, Draw>> RowPictures() {
    // The index is stored with each picture because the numbers have gaps (there is no 3) and so
    // cannot come from the position in the list.
    const QColor blue(0x2f, 0x7f, 0xd8), red(0xd0, 0x3a, 0x2f), orange(0xf0, 0x9a, 0x10);
    return {
        {2, [=](QPainter& p) {
             p.setPen(QPen(red, 2.4, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(4, 4), QPointF(12, 12));
             p.drawLine(QPointF(12, 4), QPointF(4, 12));
         }},
        {4, [=](QPainter& p) { Arrow(p, blue, false); }},
        {5, [=](QPainter& p) { Arrow(p, blue, true); }},
        {6, [=](QPainter& p) { Wand(p, orange, true); }},
        {7, [=](QPainter& p) { Wand(p, QColor(0x80, 0x80, 0x80), false); }},
    };
}

// The splash: a blue field with the film strip, the caption is laid over it
// by the program in the interface's language.
QImage Splash() {
    QImage image(400, 260, QImage::Format_ARGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 260);
    sky.setColorAt(0, QColor(0xf4, 0xf9, 0xff));
    sky.setColorAt(1, QColor(0xb8, 0xd8, 0xf6));
    // This fill also initialises the image: a new QImage holds undefined pixels, and both gradient
    // colours are opaque, so nothing of them shows through.
    p.fillRect(image.rect(), sky);
    p.setPen(QPen(QColor(0x7f, 0xb0, 0xe0), 1));
    p.setBrush(Qt::NoBrush);
    // The half pixel offset centres the 1 pixel pen on the outermost pixels, which keeps the frame
    // sharp and inside the picture.
    p.drawRect(QRectF(0.5, 0.5, 399, 259));
    p.save();
    // The 16 unit strip becomes 96 pixels wide at scale 6, so it spans 152 to 248 and is centred
    // in the 400 pixels. restore below brings back pixel coordinates for the bar.
    p.translate(152, 40);
    p.scale(6, 6);
    Filmstrip(p, QColor(0x2f, 0x7f, 0xd8));
    p.restore();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2f, 0x7f, 0xd8, 60));
    // A pale track from 60 to 340 with a solid part of 110 pixels laid over its left end, in the
    // look of a progress bar. It is part of the picture and does not move.
    p.drawRoundedRect(QRectF(60, 220, 280, 6), 3, 3);
    p.setBrush(QColor(0x2f, 0x7f, 0xd8));
    p.drawRoundedRect(QRectF(60, 220, 110, 6), 3, 3);
    return image;
}

// The empty list's banner: a film strip across a soft band.
QImage Banner() {
    QImage image(560, 96, QImage::Format_ARGB32);
    // Needed because a new QImage is not cleared and the drawing below covers just part of it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient band(0, 0, 560, 0);
    // Alpha 0 at both ends and full colour in the middle let the band fade out towards the sides.
    band.setColorAt(0, QColor(0xdd, 0xec, 0xfb, 0));
    band.setColorAt(0.5, QColor(0xc4, 0xdf, 0xfa));
    band.setColorAt(1, QColor(0xdd, 0xec, 0xfb, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(band);
    p.drawRoundedRect(QRectF(0, 28, 560, 40), 20, 20);
    for (int i = 0; i < 5; ++i) {
        p.save();
        // Each strip is 48 pixels wide and starts 52 after the one before. The five run from 152
        // to 408, which leaves 152 on both sides of the 560 pixels; 24 to 72 is centred in the
        // height of 96.
        p.translate(152 + i * 52, 24);
        p.scale(3, 3);
        // The factor is a percentage: 100 keeps the first strip's colour, then 112, 124, 136 and
        // 148 make the following ones paler.
        Filmstrip(p, QColor(0x2f, 0x7f, 0xd8).lighter(100 + i * 12));
        p.restore();
    }
    return image;
}

// The empty list's guide: add a file, choose a profile, convert; each step
// numbered by its dots.
QImage Guide() {
    // Takes the same drawings as the tool pictures, so the guide shows the signs the user finds on
    // the buttons.
    const QVector<Draw> actions = ActionPictures();
    QImage image(560, 150, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const int steps[] = {1, 9, 8}; // add file, the profile chooser, convert
    for (int i = 0; i < 3; ++i) {
        const double x = 60 + i * 180;
        p.setPen(QPen(QColor(0x9c, 0xbf, 0xe4), 1.5));
        p.setBrush(QColor(0xf4, 0xf9, 0xff));
        p.drawRoundedRect(QRectF(x, 16, 100, 100), 14, 14);
        p.save();
        // At scale 4 the sign is 64 pixels wide, and 18 pixels on each side centre it in the card
        // of 100: y runs from 34 to 98 within 16 to 116.
        p.translate(x + 18, 34);
        p.scale(4, 4);
        actions[steps[i]](p);
        p.restore();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2f, 0x7f, 0xd8));
        // Step i gets i + 1 dots, 14 pixels apart and centred under the card at x + 50. For i = 2
        // they start at x + 32, x + 46 and x + 60, and the last ends at x + 68.
        for (int dot = 0; dot <= i; ++dot)
            p.drawEllipse(QRectF(x + 50 - i * 7 + dot * 14 - 4, 128, 8, 8));
        // The arrow fills the gap to the next card, which runs from x + 100 to x + 180, with 18
        // pixels free on both sides and its tip at half the card's height. The last card has no
        // successor and gets none.
        if (i < 2) {
            p.setBrush(QColor(0x9c, 0xbf, 0xe4));
            QPainterPath arrow;
            arrow.moveTo(x + 118, 58);
            arrow.lineTo(x + 146, 58);
            arrow.lineTo(x + 146, 48);
            arrow.lineTo(x + 162, 66);
            arrow.lineTo(x + 146, 84);
            arrow.lineTo(x + 146, 74);
            arrow.lineTo(x + 118, 74);
            arrow.closeSubpath();
            p.drawPath(arrow);
        }
    }
    return image;
}

// QImage picks the file format from the name's suffix, so .png and .jpg in the path are what
// decide it. A failure is reported here and returned, leaving the caller free to go on.
bool Save(const QImage& image, const QString& path) {
    if (image.save(path))
        return true;
    std::fprintf(stderr, "cannot write %s\n", path.toUtf8().constData());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: DrawPictures FOLDER\n", stderr);
        return 2;
    }
    // The folder must exist already, since saving an image does not create it.
    const QString folder = QString::fromLocal8Bit(argv[1]) + u'/';
    const QColor blue(0x2f, 0x7f, 0xd8);
    // By category icon index: common, hd, web, mobile, apple, android,
    // disc, audio, other.
    const Draw categories[] = {
        [&](QPainter& p) { Filmstrip(p, blue); },
        [](QPainter& p) { Screen(p, QColor(0x1f, 0x5f, 0xa8)); },
        [](QPainter& p) { Globe(p, QColor(0x2a, 0x9d, 0x5c)); },
        [](QPainter& p) { Handset(p, QColor(0x55, 0x55, 0x55), 8); },
        [](QPainter& p) { Handset(p, QColor(0x8a, 0x8a, 0x8a), 11); },
        [](QPainter& p) { Handset(p, QColor(0x7c, 0xb3, 0x42), 9); },
        [](QPainter& p) { Disc(p, QColor(0xd8, 0x8a, 0x2f)); },
        [](QPainter& p) { Note(p, QColor(0xc0, 0x39, 0x6b)); },
        [](QPainter& p) { Box(p, QColor(0x77, 0x77, 0x77)); },
    };
    // Gathers the results with &=, which still evaluates its right side after a failure, so one
    // run tries every picture and names each file it could not write.
    bool ok = true;
    int index = 0;
    for (const Draw& draw : categories)
        ok &= Save(Picture(16, Qt::transparent, draw),
                   folder + QStringLiteral("category%1.png").arg(index++));
    // One drawing serves both profile pictures; they differ in size, background and file format.
    const Draw profile = [&](QPainter& p) { Filmstrip(p, blue); };
    ok &= Save(Picture(42, Qt::transparent, profile), folder + QStringLiteral("mp4.png"));
    // JPEG has no transparency: the chooser's white list background.
    ok &= Save(Picture(36, Qt::white, profile), folder + QStringLiteral("mp4.jpg"));
    // Starts again at 0 for the tool pictures; without this they would continue after the nine
    // categories with tool9.png.
    index = 0;
    for (const Draw& draw : ActionPictures())
        ok &= Save(Picture(43, Qt::transparent, draw), folder + QStringLiteral("tool%1.png").arg(index++));
    for (const auto& [image, draw] : RowPictures())
        ok &= Save(Picture(16, Qt::transparent, draw), folder + QStringLiteral("row%1.png").arg(image));
    ok &= Save(Splash(), folder + QStringLiteral("splash.png"));
    ok &= Save(Banner(), folder + QStringLiteral("imgIdxpic.png"));
    ok &= Save(Guide(), folder + QStringLiteral("imgGuideInfo.png"));
    // A single picture that could not be written is enough for exit code 1, so a build step that
    // runs this can notice it.
    return ok ? 0 : 1;
}
