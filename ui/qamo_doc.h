// The document: it holds nothing; its title "Initializing" is composed into the window title
// until start-up sets its own, and again after New.
#pragma once

#include "platform/types.h"

#include <QString>
#include <functional>

inline constexpr const char* kNewDocumentTitle = "Initializing";

class CQAMODoc
{
  public:
    // Told the document's title whenever it changes, so the frame can compose its own.
    std::function<void(const QString&)> onTitleChanged;

    BOOL OnNewDocument();
    const QString& GetTitle() const { return m_strTitle; }
    void SetTitle(const QString& title);

  private:
    QString m_strTitle;
};
