// The view: the parent of the capture window, which sits at its origin.
#pragma once

#include <QWidget>

class CQAMOView : public QWidget
{
    Q_OBJECT
  public:
    explicit CQAMOView(QWidget* parent = nullptr);

    void UpdateScrollRanges();
};
