/*
 * Shows the palette options and saves or loads palette files through the capture window. The
 * settings are copied into the page's members at construction, UpdateData moves values between
 * members and controls, and OnOK writes the members back. OnOK reads members, not controls, so
 * UpdateData(TRUE) must have passed first. Saving acts at once, while loading only remembers a
 * path that OnOK opens later.
 */
#include "dialogs/video_palette.h"

#include "capture/capture_messages.h"
#include "capture/capture_records.h"
#include "dialogs/dialog_units.h"
#include "platform/message_box.h"
#include "ui/qamo_app.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace
{
constexpr UINT kMinFrames = 1;
constexpr UINT kMaxFrames = 100;

std::string chooseWithQFileDialog(QWidget* owner, bool bSave)
{
    const QString filter = QStringLiteral("Palette Files (*.pal);;All Files (*.*)");
    // With DontConfirmOverwrite the dialog lets an existing file be named without asking.
    const QString path = bSave ? QFileDialog::getSaveFileName(
                                     owner, QStringLiteral("Save Palette"), QStringLiteral("*.pal"),
                                     filter, nullptr, QFileDialog::DontConfirmOverwrite)
                               : QFileDialog::getOpenFileName(owner, QStringLiteral("Load Palette"),
                                                              QStringLiteral("*.pal"), filter);
    // Cancel gives a null QString, which isEmpty() also catches. Any other answer is made absolute
    // and handed on as UTF-8.
    return path.isEmpty() ? std::string() : QFileInfo(path).absoluteFilePath().toStdString();
}

// Returned by reference, so that SetFileChooser can replace the one chooser both buttons use.
CVideoPalette::FileChooser& fileChooser()
{
    static CVideoPalette::FileChooser chooser = chooseWithQFileDialog;
    return chooser;
}
} // namespace

CVideoPalette::FileChooser CVideoPalette::SetFileChooser(FileChooser chooser)
{
    FileChooser previous = fileChooser();
    // An empty chooser puts QFileDialog's back, so the stored function can be called without a
    // test; calling an empty std::function would throw.
    fileChooser() = chooser ? std::move(chooser) : FileChooser(chooseWithQFileDialog);
    return previous;
}

CVideoPalette::CVideoPalette(Settings& settings, QWidget* parent)
    : CPropertyPage(parent), m_settings(settings), m_nFrames(UINT(settings.m_nSampleFrames)),
      m_bAutoUpdate(settings.m_bGenPal), m_bInitOnStartup(settings.m_bInitPalette)
{
    setWindowTitle(QStringLiteral("  Palette  "));
    const DialogUnits du(this);
    setMinimumSize(du.x(195), du.y(114));

    du.place(new QGroupBox(QStringLiteral("Options"), this), 7, 7, 120, 46);
    m_pAutoUpdate = new QCheckBox(QStringLiteral("Auto Update Palette"), this);
    du.place(m_pAutoUpdate, 15, 19, 108, 12);
    // Greyed out for good: the box shows the stored setting, and the exchange carries it back to
    // OnOK.
    m_pAutoUpdate->setEnabled(false);
    m_pInitOnStartup = new QCheckBox(QStringLiteral("Initialize Palette on Startup"), this);
    du.place(m_pInitOnStartup, 15, 35, 110, 12);

    m_pSave = new QPushButton(QStringLiteral("Save Palette"), this);
    du.place(m_pSave, 135, 11, 55, 15);
    m_pLoad = new QPushButton(QStringLiteral("Load Palette"), this);
    du.place(m_pLoad, 135, 31, 55, 15);

    du.place(new QGroupBox(QStringLiteral("Generate Palette"), this), 7, 60, 120, 36);
    du.place(new QLabel(QStringLiteral("Sample Frames:"), this), 15, 75, 60, 10);
    m_pSampleFrames = new QLineEdit(this);
    du.place(m_pSampleFrames, 78, 73, 40, 13);

    connect(m_pSave, &QPushButton::clicked, this, &CVideoPalette::OnSavePalette);
    connect(m_pLoad, &QPushButton::clicked, this, &CVideoPalette::OnLoadPalette);
    // Every edit of the user's tells the sheet.
    connect(m_pSampleFrames, &QLineEdit::textEdited, this, [this] { SetModified(); });
    // textEdited and clicked stay silent when code sets a value, so UpdateData(FALSE) below does
    // not count as an edit.
    connect(m_pInitOnStartup, &QCheckBox::clicked, this, [this] { SetModified(); });

    UpdateData(FALSE);
}

CVideoPalette::~CVideoPalette() = default;

void CVideoPalette::DoDataExchange(CDataExchange& dx)
{
    DDX_Text(dx, m_pSampleFrames, m_nFrames);
    // Follows the field's exchange, because it checks the number that was just read into
    // m_nFrames.
    DDV_MinMaxUInt(dx, m_pSampleFrames, m_nFrames, kMinFrames, kMaxFrames);
    DDX_Check(dx, m_pAutoUpdate, m_bAutoUpdate);
    DDX_Check(dx, m_pInitOnStartup, m_bInitOnStartup);
}

BOOL CVideoPalette::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(bSaveAndValidate != FALSE);
    DoDataExchange(dx);
    return dx.ok() ? TRUE : FALSE;
}

bool CVideoPalette::DriverSuppliesPalettes()
{
    // The connection is tested first, so the capabilities count only while a driver is connected.
    if (theApp.m_bCapConnected && theApp.m_CapDriverCaps.fDriverSuppliesPalettes)
        return true;
    ShowMessageBox("The capture driver does not support this feature", "ERROR",
                   MB_OK | MB_ICONERROR);
    return false;
}

void CVideoPalette::OnSavePalette()
{
    if (!DriverSuppliesPalettes())
        return;
    const std::string path = fileChooser()(this, true);
    // Tested after the dialog has closed, since the dialog runs its own event loop and the
    // window's state may have changed meanwhile.
    if (!path.empty() && IsCaptureWindow(theApp.m_hCapWnd))
        capPaletteSave(theApp.m_hCapWnd, path.c_str());
}

void CVideoPalette::OnLoadPalette()
{
    if (!DriverSuppliesPalettes())
        return;
    const std::string path = fileChooser()(this, false);
    if (path.empty())
        return;
    // Cancel returned above, so an earlier choice survives it. The driver gets the file in OnOK.
    m_strPaletteFile = path;
    SetModified();
}

void CVideoPalette::OnOK()
{
    m_settings.m_nSampleFrames = int(m_nFrames);
    m_settings.m_bGenPal = m_bAutoUpdate;
    m_settings.m_bInitPalette = m_bInitOnStartup;
    // Empty means that no file was chosen on this page, and the driver's palette is left alone.
    if (!m_strPaletteFile.empty())
        capPaletteOpen(theApp.m_hCapWnd, m_strPaletteFile.c_str());
}

BOOL CVideoPalette::OnApply()
{
    OnOK();
    return TRUE;
}
