/*
 * Stores the document title and tells onTitleChanged, even when the text is unchanged.
 */
#include "ui/qamo_doc.h"

BOOL CQAMODoc::OnNewDocument()
{
    SetTitle(kNewDocumentTitle);
    return TRUE;
}

void CQAMODoc::SetTitle(const QString& title)
{
    m_strTitle = title;
    if (onTitleChanged)
        onTitleChanged(m_strTitle);
}
