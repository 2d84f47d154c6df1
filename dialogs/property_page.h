// A page of a property sheet. It tells its sheet when the user has changed one of its values, so
// that the sheet's Apply can be pressed.
#pragma once

#include "platform/types.h"

#include <QWidget>
#include <functional>
#include <utility>

class CPropertyPage : public QWidget
{
  public:
    using QWidget::QWidget;

    // The user changed something on the page.
    void SetModified(BOOL bChanged = TRUE)
    {
        if (bChanged && m_onModified)
            m_onModified();
    }
    // What the sheet does then.
    void OnModified(std::function<void()> handler) { m_onModified = std::move(handler); }

  private:
    std::function<void()> m_onModified;
};
