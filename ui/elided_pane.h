// A status bar pane that shows as much of its line as fits in a narrow window, cut with an
// ellipsis where its mode says, and the whole line in its tool tip while it is cut. Pane 0 is cut
// in the middle, so that both what happened and what comes next stay in sight; a failure line
// keeps the start of its reason and "Next attempt in 8 s" whole. The uploads pane is cut at its
// end, so that it gives way to pane 0. Lines may quote a server: they are text, never markup.
#pragma once

#include <QLabel>
#include <QString>

class ElidedPane : public QLabel
{
  public:
    // A line up to `keepWhole` pixels wide is never cut; a longer one down to the width of
    // `shortest`.
    ElidedPane(QWidget* parent, Qt::TextElideMode mode, QString shortest, int keepWhole = 0);

    // What the pane tells, for its tool tip, shown whether or not the line is cut.
    void setDescription(const QString& description) { description_ = description; }
    // The line as the pane shows it now, cut to its width.
    QString shownText() const;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;

  private:
    // Where "Next attempt in N s" begins, or -1.
    qsizetype tailStart() const;
    // The line as it fits into `width` pixels.
    QString fitted(int width) const;

    Qt::TextElideMode mode_;
    QString shortest_;
    int keepWhole_;
    QString description_;
};
