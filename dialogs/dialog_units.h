// Dialog layouts are drawn in dialog units (a quarter of the font's average character width
// across, an eighth of its height down), so that they grow with the font they are shown in.
#pragma once

class QWidget;

class DialogUnits
{
  public:
    // The units of the font `dialog` shows its controls in.
    explicit DialogUnits(const QWidget* dialog);

    int x(int du) const;
    int y(int du) const;
    // Places `widget` at (x, y) with size w x h, all in dialog units.
    void place(QWidget* widget, int x, int y, int w, int h) const;

  private:
    int m_nBaseX;
    int m_nBaseY;
};
