/*
 * Builds the About box in its constructor, with the program's icon beside a framed version text
 * and an OK button that closes it through accept().
 */
#include "ui/about_dlg.h"

#include "version.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

static void loadResources()
{
    // The resources live in a static library; this keeps them linked in.
    Q_INIT_RESOURCE(qamo);
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    // Has to come before the icon is loaded, since the ":/res" path is found only once the
    // resources are registered.
    loadResources();
    setWindowTitle("About QAMO");
    setObjectName("CAboutDlg");

    auto* icon = new QLabel;
    icon->setObjectName("aboutIcon");
    icon->setPixmap(QIcon(":/res/qamo.xpm").pixmap(32, 32));

    auto* group = new QGroupBox;
    // A layout built with a widget installs itself there, and widgets added to it become that
    // widget's children, so nothing here needs deleting.
    auto* texts = new QVBoxLayout(group);
    auto* product = new QLabel(QString("QAMO Version ") + kQamoVersion);
    product->setObjectName("aboutProduct");
    texts->addWidget(product);
    texts->addWidget(new QLabel("Still pictures from a camera to an FTP server"));

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(group, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
}
