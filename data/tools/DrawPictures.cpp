// Draws the program's pictures into a folder at build time: the profile
// pictures mp4.png (list rows) and mp4.jpg (profile chooser), and one
// 16 x 16 picture per catalog category, category0.png .. category8.png, by
// the category's icon index. Shapes only, so no font is needed.
#include <cstdio>
#include <functional>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

namespace {

using Draw = std::function<void(QPainter&)>;

// Pictures are drawn on a 16 x 16 grid and scaled to their size.
QImage Picture(int size, const QColor& background, const Draw& draw) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(background);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    draw(p);
    return image;
}

void Filmstrip(QPainter& p, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(1, 2, 14, 12), 1.5, 1.5);
    p.setBrush(Qt::white);
    for (int i = 0; i < 4; ++i) {
        p.drawRect(QRectF(2 + i * 3.4, 3, 1.6, 1.4));
        p.drawRect(QRectF(2 + i * 3.4, 11.6, 1.6, 1.4));
    }
    QPainterPath play;
    play.moveTo(6.5, 5.5);
    play.lineTo(10.5, 8);
    play.lineTo(6.5, 10.5);
    play.closeSubpath();
    p.drawPath(play);
}

void Screen(QPainter& p, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(0.5, 3, 15, 9), 1, 1);
    p.drawRect(QRectF(6, 12, 4, 1.5));
    p.drawRect(QRectF(4, 13.5, 8, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3, 5.5, 1.5, 4)); // two bars on a wide screen
    p.drawRect(QRectF(11.5, 5.5, 1.5, 4));
    p.drawRect(QRectF(4.5, 7, 7, 1));
}

void Globe(QPainter& p, const QColor& color) {
    p.setPen(QPen(color, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.drawEllipse(QRectF(5, 1.5, 6, 13));
    p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    p.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
}

void Handset(QPainter& p, const QColor& color, double width) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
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
    p.drawPie(QRectF(2.5, 2.5, 11, 11), 30 * 16, 50 * 16);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(6, 6, 4, 4));
}

void Note(QPainter& p, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(2, 10.5, 5, 4));
    p.drawEllipse(QRectF(9, 9, 5, 4));
    p.drawRect(QRectF(5.6, 2.5, 1.4, 10));
    p.drawRect(QRectF(12.6, 1, 1.4, 10));
    QPainterPath beam;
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
    bool ok = true;
    int index = 0;
    for (const Draw& draw : categories)
        ok &= Save(Picture(16, Qt::transparent, draw),
                   folder + QStringLiteral("category%1.png").arg(index++));
    const Draw profile = [&](QPainter& p) { Filmstrip(p, blue); };
    ok &= Save(Picture(42, Qt::transparent, profile), folder + QStringLiteral("mp4.png"));
    // JPEG has no transparency: the chooser's white list background.
    ok &= Save(Picture(36, Qt::white, profile), folder + QStringLiteral("mp4.jpg"));
    return ok ? 0 : 1;
}
