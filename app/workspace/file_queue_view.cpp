#include "file_queue_view.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QResizeEvent>

#include "file_queue.h"
#include "ui_language.h"

namespace kelvo::app {

namespace {

enum Column { kName = 0, kFolder = 1, kState = 2 };

}  // namespace

FileQueueView::FileQueueView(QWidget* parent) : QTreeWidget(parent) {
  setObjectName(QStringLiteral("fileQueueList"));
  setColumnCount(3);
  setRootIsDecorated(false);
  setUniformRowHeights(true);  // a long queue lays out without measuring each row
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTextElideMode(Qt::ElideMiddle);
  // Widths set by fitColumns: measuring the contents of every row would
  // cost the window a pass over the whole queue at each change.
  header()->setSectionResizeMode(QHeaderView::Interactive);
  header()->setStretchLastSection(true);
  kelvo::i18n::retranslated(this, [this] {
    setHeaderLabels({tr("Файл"), tr("Папка"), tr("Состояние")});
    setAccessibleName(tr("Очередь файлов"));
    redrawAll();
  });
}

void FileQueueView::setQueue(std::shared_ptr<const FileQueue> queue) {
  if (queue == queue_ && queue_ != nullptr && topLevelItemCount() == queue_->size()) {
    return;
  }
  queue_ = std::move(queue);
  clear();
  if (queue_ == nullptr) {
    return;
  }
  QList<QTreeWidgetItem*> rows;
  rows.reserve(queue_->size());
  for (const QueueEntry& entry : queue_->entries()) {
    auto* row = new QTreeWidgetItem;
    row->setText(kName, QFileInfo(entry.path).fileName());
    row->setText(kFolder, entry.folder);
    row->setToolTip(kFolder, entry.folder);
    row->setText(kState, FileQueue::stateText(entry));
    rows << row;
  }
  addTopLevelItems(rows);
  fitColumns();
}

void FileQueueView::redrawEntry(int index, bool reveal) {
  QTreeWidgetItem* row = topLevelItem(index);
  if (queue_ == nullptr || row == nullptr || index >= queue_->size()) {
    return;
  }
  const QString text = FileQueue::stateText(queue_->entries()[static_cast<size_t>(index)]);
  if (row->text(kState) != text) {
    row->setText(kState, text);
    row->setToolTip(kState, text);
  }
  if (reveal) {
    scrollToItem(row);
  }
}

void FileQueueView::redrawAll() {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    redrawEntry(i);
  }
}

void FileQueueView::resizeEvent(QResizeEvent* event) {
  QTreeWidget::resizeEvent(event);
  fitColumns();
}

void FileQueueView::fitColumns() {
  // The name and the folder share the width before the state, which takes
  // what is left ("выполняется 100 %" fits in the narrow window).
  const int width = viewport()->width();
  setColumnWidth(kName, width * 2 / 5);
  setColumnWidth(kFolder, width * 7 / 20);
}

}  // namespace kelvo::app
