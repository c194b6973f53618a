// The rows of the pages that edit a record's fields (the record and its
// template): the scrolling list that holds them and the widgets they share.
#pragma once

#include <QString>
#include <QtGlobal>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace kelvo::app {

// Width and height of a row's icon buttons.
inline constexpr int kRowButtonSize = 36;
// Room at the sides of the list and of the page's bottom buttons.
inline constexpr int kRowSidePadding = 16;

// `name` with the row's index after it: the object name of a row's widget.
QString indexed(const char* name, int index);

// A small icon button of a row; the caller sets its icon.
QToolButton* rowButton(QWidget* parent, const QString& name, const QString& toolTip);

// The texts a row's error line shows (context "NotepadRows").
inline constexpr char kRowEmptyFirstValue[] =
    QT_TRANSLATE_NOOP("NotepadRows", "Первое поле не может быть пустым");
inline constexpr char kRowEmptyName[] =
    QT_TRANSLATE_NOOP("NotepadRows", "Поле не может быть пустым");
inline constexpr char kRowTooLong[] =
    QT_TRANSLATE_NOOP("NotepadRows", "Слишком длинный текст: не больше 65 535 байт");

// A row's hidden error line.
QLabel* rowError(QWidget* parent, const QString& name);
// Shows one of the texts above (`source`, in the interface's language, and
// again in the new one after a change of language) in a row's error line,
// or hides the line for a null `source`.
void showRowError(QLabel* label, const char* source);

// The scroll area of a page's rows: a column that keeps the rows at the
// top, scrolled as a whole, never sideways.
class RowList {
 public:
  RowList() = default;
  // `top`, `bottom`: the room above the first and under the last row;
  // `spacing`: between the rows.
  RowList(QWidget* page, const QString& scrollName, const QString& listName, int top, int bottom,
          int spacing);

  QScrollArea* scroll() const { return scroll_; }
  void setBottomRoom(int bottom);

  // A new row's box, a child of the list, with its column layout.
  struct NewRow {
    QWidget* box;
    QVBoxLayout* column;
  };
  NewRow newRow(const QString& name) const;
  // Puts the row at `index` and shows it now, not when the layout gets
  // round to it: a new row takes the focus at once.
  void insertRow(int index, QWidget* box) const;
  // Takes a row out of the list. The row may hold the button whose click
  // led here: it is deleted later, nameless and hidden until then.
  void retireRow(QWidget* box) const;
  // Scrolls the row into view once it has its place in the list, clear of
  // the floating button at the bottom.
  void scrollToLater(QWidget* box) const;

 private:
  QScrollArea* scroll_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
};

}  // namespace kelvo::app
