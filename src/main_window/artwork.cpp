// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/artwork.h"

#include "platform/twips.h"
#include "platform/window_helpers.h"

#include <QBitmap>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <functional>
#include <utility>

namespace tolvane {

namespace {

// A stack of pages cut into blocks, the program's mark.
void DrawMark(QPainter &p, const QRectF &box)
{
    // Every coordinate is a fraction of the box, so the same drawing scales from the 16-pixel icon
    // up to the banner.
    const qreal w = box.width(), h = box.height();
    // save and restore keep the translation, pen and brush from reaching the caller's later
    // drawing.
    p.save();
    p.translate(box.topLeft());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1d, 0x4e, 0x89));
    // The back page is drawn first, so the front page drawn next covers its lower left.
    p.drawRoundedRect(QRectF(w * 0.22, h * 0.02, w * 0.70, h * 0.80), w * 0.06, w * 0.06);
    p.setBrush(QColor(0xf4, 0xf7, 0xfb));
    // A one-pixel floor keeps outlines visible at 16 pixels, where w / 32 would be 0.5.
    p.setPen(QPen(QColor(0x1d, 0x4e, 0x89), std::max<qreal>(1.0, w / 32)));
    p.drawRoundedRect(QRectF(w * 0.08, h * 0.16, w * 0.70, h * 0.80), w * 0.06, w * 0.06);
    p.setPen(QPen(QColor(0xe0, 0x6c, 0x1f), std::max<qreal>(1.0, w / 20)));
    for (int i = 0; i < 3; ++i) {
        const qreal y = h * (0.34 + 0.18 * i);
        // The third line ends at half the width instead of 0.68, so it is shorter.
        p.drawLine(QPointF(w * 0.18, y), QPointF(w * (i == 2 ? 0.50 : 0.68), y));
    }
    p.restore();
}

} // namespace

QPixmap BannerPixmap()
{
    QPixmap pixmap(450, 65);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 450, 65);
    sky.setColorAt(0, QColor(0x0f, 0x2b, 0x4f));
    sky.setColorAt(1, QColor(0x2f, 0x7f, 0x9f));
    // The gradient fills the whole pixmap, covering its unset contents.
    p.fillRect(pixmap.rect(), sky);
    p.setPen(QColor(255, 255, 255, 28));
    // Starting at -65 lets the 45-degree lines reach the top-left corner. An alpha of 28 keeps
    // them faint.
    for (int x = -65; x < 450; x += 14)
        p.drawLine(x, 65, x + 65, 0);
    // The 50-pixel mark sits at the left; the texts start at x 76 and 78, just to its right.
    DrawMark(p, QRectF(14, 8, 50, 50));

    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(26);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(76, 6, 360, 32), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tolvane"));
    QFont subtitle;
    subtitle.setPixelSize(13);
    p.setFont(subtitle);
    p.setPen(QColor(0xd8, 0xe9, 0xf5));
    p.drawText(QRectF(78, 38, 360, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("大文件分段阅读器 · Dorvik工作室"));
    return pixmap;
}

QIcon WindowIcon()
{
    QIcon icon;
    // Several sizes are added so the icon can use the nearest one instead of scaling a single
    // image.
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        // Filled transparent because a new pixmap's contents are undefined, and the mark does not
        // cover the corners.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        DrawMark(p, QRectF(0, 0, size, size));
        // Painting ends before the pixmap is added.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QCursor BannerCursor()
{
    // A pointing hand; bitmap bits set = black where the mask is set, white elsewhere.
    QPainterPath hand;
    hand.moveTo(6, 2);
    hand.cubicTo(4, 2, 4, 4, 4, 5);
    hand.lineTo(4, 16);
    hand.lineTo(2, 14);
    hand.cubicTo(0, 13, -1, 16, 1, 18);
    hand.lineTo(7, 26);
    hand.lineTo(18, 26);
    hand.lineTo(20, 20);
    hand.lineTo(20, 13);
    hand.cubicTo(20, 11, 17, 11, 17, 13);
    hand.cubicTo(17, 10, 14, 10, 14, 12);
    hand.cubicTo(14, 9, 11, 9, 11, 11);
    hand.lineTo(8, 11);
    hand.lineTo(8, 5);
    hand.cubicTo(8, 4, 8, 2, 6, 2);
    hand.closeSubpath();

    QBitmap mask(32, 32);
    // Both bitmaps start clear. Wherever the mask stays clear, the cursor is transparent.
    mask.fill(Qt::color0);
    QBitmap shape(32, 32);
    shape.fill(Qt::color0);
    {
        QPainter m(&mask);
        // The filled hand in the mask, drawn with a wider pen than the outline, makes the inside
        // white and keeps the whole outline inside the mask.
        m.setPen(QPen(Qt::color1, 2));
        m.setBrush(Qt::color1);
        m.drawPath(hand);
        QPainter s(&shape);
        s.setPen(QPen(Qt::color1, 1));
        s.setBrush(Qt::NoBrush);
        s.drawPath(hand);
        // Three short lines mark the gaps between the curled fingers.
        s.drawLine(11, 11, 11, 17);
        s.drawLine(14, 12, 14, 17);
        s.drawLine(17, 13, 17, 17);
    }
    // The hotspot (6, 2) is the fingertip, where the path starts.
    return QCursor(shape, mask, 6, 2);
}

QLabel *MakeBanner(QWidget *parent, std::function<void()> onClick)
{
    auto *banner = new ClickableLabel(parent);
    banner->onClick = std::move(onClick);
    banner->setObjectName(QStringLiteral("Image1"));
    // The position and size are given in twips and converted by TwipsRect.
    banner->setGeometry(TwipsRect(90, 60, 6780, 1005));
    banner->setFrameShape(QFrame::Box);
    banner->setLineWidth(1);
    banner->setPixmap(BannerPixmap());
    banner->setCursor(BannerCursor());
    banner->setToolTip(QStringLiteral("访问Dorvik工作室"));
    banner->setAccessibleName(QStringLiteral("Tolvane 横幅"));
    banner->setAccessibleDescription(QStringLiteral("访问Dorvik工作室"));
    return banner;
}

} // namespace tolvane
