/*
 * Feeds the readout window's list from a table of rows the caller keeps: each cell's text is made
 * from its row by memory_cell_text only when the view asks, the number column also shows a tick or
 * cross drawn once at construction, and headers, alignments and widths come from one per-column
 * table. Setting new rows resets the model so views reread counts and cells.
 */
#include "memory/memory_list_model.h"

#include <QPainter>
#include <QPixmap>

namespace {
struct Column {
    const char* header;
    int width_units;
    Qt::Alignment alignment;
};
// Indexed by column number; the widths are read only through column_width_units.
const Column COLUMNS[MEMORY_COLUMNS] = {
    {"Pomiar", 25, Qt::AlignLeft},
    {"Data", 43, Qt::AlignHCenter},
    {"Czas", 22, Qt::AlignHCenter},
    {"Ciśnienie [hPa]", 48, Qt::AlignHCenter},
};

// 16 x 16 on a transparent ground: a green tick for a sound record, a dark red cross for one
// whose check byte does not match.
QIcon record_mark(bool sound) {
    // A new pixmap's contents are undefined: the transparent fill keeps the icon's ground
    // see-through.
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    if (sound) {
        painter.setPen(QPen(QColor(0, 150, 0), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
    } else {
        painter.setPen(QPen(QColor(139, 0, 0), 2.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(4, 4), QPointF(12, 12));
        painter.drawLine(QPointF(12, 4), QPointF(4, 12));
    }
    return QIcon(picture);
}
}  // namespace

MemoryListModel::MemoryListModel(QObject* parent)
    : QAbstractTableModel(parent), tick_(record_mark(true)), cross_(record_mark(false)) {}

// Only the pointer is kept: the vector must outlive its showing. The reset makes views drop rows
// and selection read from the old vector.
void MemoryListModel::show_rows(const std::vector<MemoryRow>* rows) {
    beginResetModel();
    rows_ = rows;
    endResetModel();
}

int MemoryListModel::column_width_units(int column) {
    // A column outside 0..MEMORY_COLUMNS-1 gets width 0.
    return column >= 0 && column < MEMORY_COLUMNS ? COLUMNS[column].width_units : 0;
}

int MemoryListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent has no children, and with no rows set there are none.
    return parent.isValid() || !rows_ ? 0 : static_cast<int>(rows_->size());
}

int MemoryListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : MEMORY_COLUMNS; }

QVariant MemoryListModel::data(const QModelIndex& index, int role) const {
    if (!rows_ || !index.isValid() || index.row() >= rowCount()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(memory_cell_text((*rows_)[row], row, index.column()));
    case Qt::DecorationRole:
        // A row whose `valid` is false gets the cross.
        if (index.column() == COLUMN_NUMBER) return (*rows_)[row].valid ? tick_ : cross_;
        return {};
    case Qt::TextAlignmentRole: return QVariant::fromValue(COLUMNS[index.column()].alignment | Qt::AlignVCenter);
    default: return {};
    }
}

QVariant MemoryListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= MEMORY_COLUMNS) return {};
    if (role == Qt::DisplayRole) return QString::fromUtf8(COLUMNS[section].header);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(COLUMNS[section].alignment | Qt::AlignVCenter);
    return {};
}
