// A header bar of sections bound to a TTabListBox: it sits directly above the list box with the
// same left and width, draws its sections as raised cells with their captions, takes its
// section widths from the list's column widths, and, when the player drags a section border,
// gives the new widths back to the list. Moving or resizing the header moves the list with it.
#pragma once

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

#include "tabbox.h"

namespace controls {

class TTabListHeader : public QWidget {
  Q_OBJECT

 public:
  explicit TTabListHeader(QWidget* parent = nullptr);
  ~TTabListHeader() override;

  float About = 0.99f;  // the control's version, not stored

  // The background of the cells; by default the desktop's button face.
  QColor Color() const;
  void SetColor(const QColor& colour);

  // The bound list box, or none. Binding it (outside loading) places the header one pixel above
  // it with its left and width, adds the sections "1" .. Columns after the present ones and
  // takes their widths from the list. A list box that is destroyed is forgotten.
  TTabListBox* ListBox() const { return listBox_.data(); }
  void SetListBox(TTabListBox* listBox);

  // The section captions; assigning them takes the widths from the list box again.
  QStringList Sections() const;
  void SetSections(const QStringList& captions);

  int SectionCount() const { return static_cast<int>(captions_.size()); }
  // A section's width in pixels; 0 for a section that does not exist.
  int SectionWidth(int section) const;
  // Sets a section's width as the program does (the list box is not told).
  void SetSectionWidth(int section, int width);

  // Places the header; outside loading the list box follows below it and gets the widths.
  void SetBounds(int left, int top, int width, int height);

  // Loading by the form: meanwhile the bounds and the list box are only stored.
  void BeginLoad() { loading_ = true; }
  void Loaded() { loading_ = false; }

  // The player's drag of a section border, as the mouse does it: the border of `section` moves
  // to `width` pixels from the section's left, then the widths go to the list box.
  void DragSection(int section, int width);

  // The section whose right border lies at `x` (within 2 pixels, the rightmost one when
  // several do), -1 for none. The last section has no border to drag: it reaches the edge.
  int BorderAt(int x) const;

 signals:
  // The player resized a section.
  void Sized(int section, int width);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BoundsChanged();
  void WidthsFromListBox();
  void WidthsToListBox();
  void SectionResized(int section, int width);

  QPointer<TTabListBox> listBox_;
  std::optional<QColor> color_;  // none: the button face
  bool sync_ = true;             // off while the header itself sets its sections or widths
  bool loading_ = false;
  std::vector<QString> captions_;
  std::vector<int> widths_;
  int dragSection_ = -1;
  int dragOffset_ = 0;  // from the border to the mouse when the drag started
};

}  // namespace controls
