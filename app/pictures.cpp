#include "app/pictures.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPixmap>

#include "platform/qt/template_dialog.h"

namespace {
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

void install_pictures() { set_bitmap_source(draw_picture); }
