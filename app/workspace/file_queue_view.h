// FileQueueView: the queue of the workspace's file mode as a list, one row
// per entry with its name, its folder and its state. It only draws the
// FileQueue it is given; the run changes the queue and tells the view which
// row to draw again, so that a queue of a thousand files costs one row's
// redraw per change.
#pragma once

#include <QTreeWidget>

#include <memory>

namespace kelvo::app {

class FileQueue;

class FileQueueView : public QTreeWidget {
  Q_OBJECT
 public:
  explicit FileQueueView(QWidget* parent = nullptr);

  // Draws `queue` (rows made afresh only when it is another queue or its
  // size changed).
  void setQueue(std::shared_ptr<const FileQueue> queue);
  // The entry's row again, brought into view when `reveal`.
  void redrawEntry(int index, bool reveal = false);
  // Every row again.
  void redrawAll();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitColumns();

  std::shared_ptr<const FileQueue> queue_;
};

}  // namespace kelvo::app
