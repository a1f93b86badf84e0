/*
 * Supplies the program's pictures: draw_picture paints each named picture as bold centred text on
 * a filled pixmap and is handed to the dialogs' bitmap source, while the window icon is built from
 * resource images at fixed sizes.
 */
#include "app/pictures.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPixmap>

#include "platform/qt/template_dialog.h"

namespace {
// The name "logo" gets white text on a dark fill at a third of the height; any other name gets
// dark text on a light fill at a fifth, so a 60-pixel-high picture uses 12-pixel text, never under
// 8.
QPixmap draw_picture(std::string_view name, QSize size) {
    const bool logo = name == "logo";
    QPixmap pixmap(size);
    pixmap.fill(logo ? QColor(0, 70, 140) : QColor(230, 236, 244));
    QPainter painter(&pixmap);
    painter.setPen(logo ? Qt::white : QColor(0, 70, 140));
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(std::max(8, size.height() / (logo ? 3 : 5)));
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, logo ? "VORAZARE" : "VT-310\nbarometr");
    return pixmap;
}
}  // namespace

QIcon program_icon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addFile(QString(":/icons/vt310-%1.png").arg(size), QSize(size, size));
    return icon;
}

void install_pictures() {
    set_bitmap_source(draw_picture);
    QApplication::setWindowIcon(program_icon());
}
