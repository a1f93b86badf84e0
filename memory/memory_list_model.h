#pragma once
// The rows of the memory table as the readout window's list shows them: four columns whose
// texts are made only when the list asks for a cell, and a tick or a cross before the number
// telling whether the record passed its check.

#include <QAbstractTableModel>
#include <QIcon>
#include <vector>

#include "memory/memory_table.h"

class MemoryListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit MemoryListModel(QObject* parent);

    // The rows to show (they stay the caller's); nullptr for none.
    void show_rows(const std::vector<MemoryRow>* rows);
    // Widths of the columns in dialog units.
    static int column_width_units(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const std::vector<MemoryRow>* rows_ = nullptr;
    QIcon tick_;
    QIcon cross_;
};
