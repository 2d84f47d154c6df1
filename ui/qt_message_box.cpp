/*
 * Turns the program's message box requests into modal Qt dialogs through one registered handler,
 * which maps the request flags to an icon and buttons, and the pressed button back to an ID code.
 * Once the program has been asked to end, the request goes to stderr instead.
 */
#include "ui/qt_message_box.h"

#include "ui/qamo_app.h"
#include "ui/termination_signals.h"
#include "platform/message_box.h"

#include <QMessageBox>
#include <QWidget>

void InstallQtMessageBoxes()
{
    SetMessageBoxHandler([](const MessageBoxRequest& request) {
        // Nobody is there to answer once the program has been asked to end.
        if (TerminationRequested())
            return WriteMessageBoxToStderr(request);
        QMessageBox box(theApp.m_pMainWnd);
        box.setWindowTitle(QString::fromStdString(request.caption));
        // Texts can quote a server's reply: never let them be read as markup.
        box.setTextFormat(Qt::PlainText);
        box.setText(QString::fromStdString(request.text));
        // The icon is a single value held in bits 4 to 7, so the masked bits are compared whole.
        switch (request.flags & 0xF0) {
        case MB_ICONERROR:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
        }
        // Qt takes a lone No or Cancel button as the escape button, so closing the box gives IDNO
        // or IDCANCEL.
        if (request.flags & MB_YESNO)
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        else if (request.flags & MB_OKCANCEL)
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        else
            box.setStandardButtons(QMessageBox::Ok);
        switch (box.exec()) {
        case QMessageBox::Cancel:
            return int(IDCANCEL);
        case QMessageBox::Yes:
            return int(IDYES);
        case QMessageBox::No:
            return int(IDNO);
        default:
            return int(IDOK);
        }
    });
}
